#pragma once

#include "core/platform/outcome.h"

#include <QCoroTask>
#include <exception>
#include <optional>

// Which exception kinds a repository operation turns into failures.
enum class MapRule {
    // DeniedException -> DeniedFailure; ServerException (network too) -> ServerFailure().
    Standard,
    // Standard, plus NoFoundException -> NoFoundFailure.
    WithNoFound,
    // Account operations: ServerException -> ServerFailure carrying its message.
    KeepMessage,
    // Session refresh: NetworkException -> NetworkFailure, ServerException -> ServerFailure(msg).
    SessionRefresh,
    // Catalogue search: the WithNoFound rows, NetworkException -> NetworkFailure (the list says
    // the service is out of reach and tries again), every other exception kind ->
    // ServerFailure().
    SearchCatchAll,
    // Reading the stored account: CasheException -> CacheFailure, nothing else.
    CacheOnly,
};

// The failure for the exception, or nothing when the rule lets it travel on.
std::optional<Failure> failureFor(const std::exception_ptr &error, MapRule rule);

// Awaits a data-source operation and hands back its value or the failure the rule maps to.
// Unmapped errors are rethrown unchanged.
template<typename T>
QCoro::Task<Outcome<T>> mapFailures(MapRule rule, QCoro::Task<T> operation)
{
    std::exception_ptr error;
    try {
        co_return Outcome<T>(co_await std::move(operation));
    } catch (...) {
        error = std::current_exception();
    }
    if (auto failure = failureFor(error, rule))
        co_return Outcome<T>(*failure);
    std::rethrow_exception(error);
}

inline QCoro::Task<VoidOutcome> mapFailures(MapRule rule, QCoro::Task<void> operation)
{
    std::exception_ptr error;
    try {
        co_await std::move(operation);
        co_return VoidOutcome(Unit{});
    } catch (...) {
        error = std::current_exception();
    }
    if (auto failure = failureFor(error, rule))
        co_return VoidOutcome(*failure);
    std::rethrow_exception(error);
}
