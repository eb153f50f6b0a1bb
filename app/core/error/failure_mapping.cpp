/*
 * Decides which failure a caught exception becomes under a rule, by rethrowing it and letting the
 * catch clauses find its type. mapFailures() calls this after an operation throws, and rethrows
 * the original when the answer is nullopt.
 */
#include "core/error/failure_mapping.h"

#include "core/error/exception.h"

std::optional<Failure> failureFor(const std::exception_ptr &error, MapRule rule)
{
    try {
        // The pointer must hold an exception. Handlers run from derived to base: NetworkException
        // has to precede ServerException, and AppException comes after them all, or the narrower
        // rows would never be reached.
        std::rethrow_exception(error);
    } catch (const CasheException &) {
        if (rule == MapRule::CacheOnly)
            return CacheFailure();
        if (rule == MapRule::SearchCatchAll)
            return ServerFailure();
        return std::nullopt;
    } catch (const DeniedException &) {
        if (rule == MapRule::CacheOnly)
            return std::nullopt;
        return DeniedFailure();
    } catch (const NoFoundException &) {
        if (rule == MapRule::WithNoFound || rule == MapRule::SearchCatchAll)
            return NoFoundFailure();
        return std::nullopt;
    } catch (const NetworkException &e) {
        switch (rule) {
        case MapRule::SessionRefresh:
        case MapRule::SearchCatchAll:
            return NetworkFailure(e.message().value_or(QString()));
        case MapRule::KeepMessage:
            return ServerFailure(e.message());
        case MapRule::CacheOnly:
            return std::nullopt;
        // Standard and WithNoFound land here, and the message is dropped.
        default:
            return ServerFailure();
        }
    } catch (const ServerException &e) {
        switch (rule) {
        case MapRule::SessionRefresh:
        case MapRule::KeepMessage:
            return ServerFailure(e.message());
        case MapRule::CacheOnly:
            return std::nullopt;
        default:
            return ServerFailure();
        }
    } catch (const AppException &) {
        // NoLoadException ends up here, having no clause of its own.
        if (rule == MapRule::SearchCatchAll)
            return ServerFailure();
        return std::nullopt;
    } catch (...) {
        // Errors outside the AppException family travel on, even under SearchCatchAll.
        return std::nullopt;
    }
}
