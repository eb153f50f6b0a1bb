/*
 * Round-trips each argument through a strict decoder; a rejected one stays in the list as an empty
 * entry, so later arguments keep their positions.
 */
#include "command_line.h"

#include <QStringDecoder>

QByteArray strictUtf8(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end an error.
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.toUtf8();
}

QList<QByteArray> utf8Arguments(int argc, const char *const *argv) {
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(strictUtf8(QByteArray(argv[i] ? argv[i] : "")));
    return arguments;
}
