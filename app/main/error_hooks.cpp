/*
 * Turns errors nobody caught into a log line and a fatal report. Both hooks meet in
 * reportUnhandled, which passes the report to the sink if one is set and otherwise starts a
 * coroutine that sends it and only logs its own failure.
 */
#include "main/error_hooks.h"

#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/client_error_reporter.h"

namespace {
// A function-local static is constructed on first use, so the sink exists however early a hook
// fires.
ErrorHooks::ReportSink &sinkSlot() {
    static ErrorHooks::ReportSink sink;
    return sink;
}

// Hands one report to the Service API. It must never throw back into the hooks: a report that
// fails would otherwise be reported again, and again.
QCoro::Task<void> deliver(QString message, std::optional<QString> stackTrace, bool fatal) {
    std::exception_ptr failure;
    try {
        // The call itself is inside the try, so a throw before the first suspension is caught too.
        QCoro::Task<void> sending =
            ClientErrorReporter::report(std::move(message), std::move(stackTrace), fatal);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logger().log(QStringLiteral("Could not report an error: ") + describeError(failure));
}

// deliver takes its strings by value: these references may be gone once it suspends.
void deliverReport(const QString &message, const std::optional<QString> &stackTrace, bool fatal) {
    fireAndForget(deliver(message, stackTrace, fatal));
}
} // namespace

namespace ErrorHooks {

void install() {
    setUncaughtErrorHandler([](const QString &message, const QString &stack) {
        reportUnhandled(QStringLiteral("Uncaught asynchronous error: ") + message, message,
                        stack.isEmpty() ? std::nullopt : std::optional<QString>(stack));
    });
}

void onFrameworkError(const std::exception_ptr &error, const char *where) {
    const QString message = describeError(error);
    const QString place = where ? QString::fromUtf8(where) : QString();
    // With message "boom", a null place logs "Unhandled error: boom"; place "X" logs "Unhandled
    // error X: boom".
    reportUnhandled(QStringLiteral("Unhandled error") +
                        (place.isEmpty() ? QString() : " " + place) + QStringLiteral(": ") +
                        message,
                    message, place.isEmpty() ? std::nullopt : std::optional<QString>(place));
}

void reportUnhandled(const QString &logLine, const QString &message,
                     const std::optional<QString> &stackTrace) {
    logger().log(logLine);
    if (sinkSlot())
        sinkSlot()(message, stackTrace, true);
    else
        deliverReport(message, stackTrace, true);
}

void setReportSink(ReportSink sink) {
    sinkSlot() = std::move(sink);
}

} // namespace ErrorHooks
