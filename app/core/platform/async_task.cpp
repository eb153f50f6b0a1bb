/*
 * Starts coroutines that no caller awaits and sends what escapes them to one process-wide handler.
 * fireAndForget wraps the task in guarded, which catches the exception and passes it to
 * handleUncaughtError. That turns it into text for the installed handler, or for the log when none
 * is set.
 */
#include "core/platform/async_task.h"

#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"

namespace {
UncaughtErrorHandler &handlerSlot()
{
    static UncaughtErrorHandler handler;
    return handler;
}

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        handleUncaughtError(error);
}
} // namespace

void fireAndForget(QCoro::Task<void> task)
{
    // The wrapper runs to completion on its own: a dropped QCoro task is not cancelled.
    guarded(std::move(task));
}

void setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    handlerSlot() = std::move(handler);
}

QString describeError(const std::exception_ptr &error)
{
    // Rethrowing lets the catch clauses pick by type; the first match wins, so the specific types
    // precede std::exception. `error` must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        return e.toString();
    } catch (const JsonFormatError &e) {
        return QStringLiteral("FormatError: ") + e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void handleUncaughtError(const std::exception_ptr &error)
{
    const QString text = describeError(error);
    // A handler that throws does not lose the first error: its text still goes to the log.
    try {
        if (handlerSlot())
            handlerSlot()(text, QString());
        else
            logger().log(QStringLiteral("Uncaught error: ") + text);
    } catch (...) {
        logger().log(QStringLiteral("Uncaught error while reporting: ") + text);
    }
}
