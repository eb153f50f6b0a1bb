/*
 * Writes each text either to the sink, when one is set, or to stderr as one timestamped UTF-8
 * line.
 */
#include "core/platform/logger.h"

#include <QDateTime>
#include <cstdio>

void Logger::log(const QString &text)
{
    if (m_sink) {
        m_sink(text);
        return;
    }
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
                            + text.toUtf8() + '\n';
    // Written by length, so a NUL inside the text does not cut the line.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void Logger::setSink(Sink sink)
{
    m_sink = std::move(sink);
}

Logger &logger()
{
    static Logger instance;
    return instance;
}
