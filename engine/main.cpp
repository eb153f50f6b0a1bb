// The reference stem-separation engine: listens on 127.0.0.1 at the given port and splits
// uploaded tracks into drums, bass, guitar, piano and other.
#include "engine_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Exits with 2 when there is no token, with 1 for a bad port or a failed listen, otherwise with
// the event loop's result.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvalune-audio-engine-stems"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Splits audio files into five stems over HTTP on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0: any free one)."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("token"),
                      QStringLiteral("Access token (else KORVALUNE_ENGINE_TOKEN)."), QStringLiteral("token")});
    parser.process(app);

    QByteArray token = parser.value(QStringLiteral("token")).toUtf8();
    // An empty --token counts as none given, so the environment is asked then too.
    if (token.isEmpty())
        token = qgetenv("KORVALUNE_ENGINE_TOKEN");
    if (token.isEmpty()) {
        std::fprintf(stderr, "no access token: pass --token or set KORVALUNE_ENGINE_TOKEN\n");
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    // The range is checked before the cast to quint16, which would turn 65536 into 0 and so ask
    // for any free port.
    if (!parser.isSet(QStringLiteral("port")) || !portOk || port > 65535) {
        std::fprintf(stderr, "--port needs a TCP port number\n");
        return 1;
    }

    EngineServer server(token);
    const quint16 bound = server.listen(quint16(port));
    if (bound == 0) {
        std::fprintf(stderr, "could not listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // With --port 0 this line tells which port was chosen. It is flushed because stdout into a
    // pipe is buffered and exec() keeps running.
    std::fprintf(stdout, "listening on http://127.0.0.1:%u\n", unsigned(bound));
    std::fflush(stdout);
    return app.exec();
}
