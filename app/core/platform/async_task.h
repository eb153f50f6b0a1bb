#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>

// The one way to start work that nobody awaits. Whatever escapes it is handed to the
// uncaught-error hook (logged and reported as fatal by the application), never lost.
void fireAndForget(QCoro::Task<void> task);

// Message and stack-trace text of an error that nothing handled.
using UncaughtErrorHandler = std::function<void(const QString &message, const QString &stack)>;

// Installed once at start-up; without one, uncaught errors are only logged.
void setUncaughtErrorHandler(UncaughtErrorHandler handler);

// Feeds an error that escaped an event handler or a coroutine to the hook.
void handleUncaughtError(const std::exception_ptr &error);

// Text of any error, for logs and reports.
QString describeError(const std::exception_ptr &error);
