#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

// The two process-wide hooks for errors nothing handled: an exception that escaped an event
// handler (the host catches it and calls onFrameworkError) and one that escaped a coroutine
// started through fireAndForget. Both log the error and report it as fatal, and the application
// keeps running.
namespace ErrorHooks {

// Installs the hook for uncaught asynchronous errors.
void install();

// The framework hook, handed to the host. `where` names the event and its receiver.
void onFrameworkError(const std::exception_ptr &error, const char *where);

// Logs one unhandled error and reports it as fatal.
void reportUnhandled(const QString &logLine, const QString &message,
                     const std::optional<QString> &stackTrace);

// Where fatal reports go. Tests put a sink here to see what is reported; an empty sink
// restores delivery to the Service API.
using ReportSink = std::function<void(const QString &message,
                                      const std::optional<QString> &stackTrace, bool fatal)>;
void setReportSink(ReportSink sink);

} // namespace ErrorHooks
