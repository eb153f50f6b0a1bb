/*
 * Writes and flushes each line at once, so a reader on a pipe sees it immediately; the environment
 * is consulted only on the first call.
 */
#include "host_trace.h"

#include <QStringBuilder>
#include <QtGlobal>
#include <cstdio>

void hostTrace(const QByteArray &line) {
    static const bool enabled = !qEnvironmentVariableIsEmpty("KORVALUNE_TRACE");
    if (!enabled)
        return;
    const QByteArray bytes = "KORVALUNE_TRACE " + line + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
