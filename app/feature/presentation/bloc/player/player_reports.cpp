/*
 * Logs the message locally first, then passes it with the optional stack trace to the error
 * reporter as a detached task.
 */
#include "feature/presentation/bloc/player/player_reports.h"

#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/client_error_reporter.h"

void reportPlayerError(const QString &message, std::optional<QString> stackTrace)
{
    logger().log(QStringLiteral("Report: ") + message);
    fireAndForget(ClientErrorReporter::report(message, std::move(stackTrace), false));
}
