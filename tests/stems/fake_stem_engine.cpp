// A scripted stand-in for the stem engine, for provisioning tests. FAKE_ENGINE_MODE picks how
// it behaves; FAKE_ENGINE_RECORD names a file that gets one line per launch.
//   ok         answers health; takes the token from --token or the environment
//   argOnly    exits with 2 unless --token is given
//   ignoreEnv  answers health but accepts only the --token token
//   exit2      prints "boom" and exits with 2
//   chatty     prints 50 numbered lines and never answers
//   jobs       also runs one split job, "done" at once, whose stems are FAKE_ENGINE_STEMS
//              (comma-separated, default "drums,bass"); each is 2 s of 16-bit stereo noise of
//              its own (FAKE_ENGINE_STEM_SECONDS long), except FAKE_ENGINE_MISSING, which
//              answers 404. FAKE_ENGINE_RECORD also gets "METHOD path" per request. Uploads of
//              any size are taken.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QByteArray mode = qgetenv("FAKE_ENGINE_MODE");
    const QByteArray envToken = qgetenv("KORVALUNE_ENGINE_TOKEN");
    const int portAt = args.indexOf(QStringLiteral("--port"));
    const int tokenAt = args.indexOf(QStringLiteral("--token"));
    const quint16 port = portAt >= 0 ? args.value(portAt + 1).toUShort() : 0;
    const QByteArray argToken = tokenAt >= 0 ? args.value(tokenAt + 1).toUtf8() : QByteArray();

    QFile record(qEnvironmentVariable("FAKE_ENGINE_RECORD"));
    if (record.open(QIODevice::Append)) {
        record.write("args=" + args.join(u' ').toUtf8() + " env=" + envToken + " cwd=" +
                     QDir::currentPath().toUtf8() + '\n');
        record.close();
    }

    if (mode == "exit2" || (mode == "argOnly" && argToken.isEmpty())) {
        std::printf("boom\n");
        return 2;
    }
    if (mode == "chatty") {
        for (int i = 1; i <= 50; ++i)
            std::printf("log line %d\n", i);
        std::fflush(stdout);
        QThread::sleep(600);
        return 0;
    }
    const QByteArray accepted = mode == "ignoreEnv" ? argToken : (argToken.isEmpty() ? envToken : argToken);

    const bool jobs = mode == "jobs";
    const QList<QByteArray> stemNames = qEnvironmentVariableIsSet("FAKE_ENGINE_STEMS")
                                            ? qgetenv("FAKE_ENGINE_STEMS").split(',')
                                            : QList<QByteArray>{"drums", "bass"};
    const QByteArray missing = qgetenv("FAKE_ENGINE_MISSING");
    const QString recordPath = qEnvironmentVariable("FAKE_ENGINE_RECORD");
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port))
        return 1;
    const int stemSeconds = qEnvironmentVariableIsSet("FAKE_ENGINE_STEM_SECONDS")
                                ? qEnvironmentVariableIntValue("FAKE_ENGINE_STEM_SECONDS")
                                : 2;
    // A request's head, and how much of its body has come: an upload of any size is counted
    // as it arrives, never held.
    struct Pending {
        QByteArray head;
        bool headDone = false;
        qint64 bodyLength = 0;
        qint64 bodyReceived = 0;
    };
    auto pending = std::make_shared<QHash<QTcpSocket *, Pending>>();
    QObject::connect(&server, &QTcpServer::newConnection, [&, pending] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, &stemNames, &missing, &accepted, &recordPath] {
                Pending &request = (*pending)[socket];
                if (!request.headDone) {
                    request.head += socket->readAll();
                    const qsizetype headEnd = request.head.indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    request.bodyReceived = request.head.size() - headEnd - 4;
                    request.head.truncate(headEnd);
                    request.headDone = true;
                    for (const QByteArray &line : request.head.split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            request.bodyLength = line.mid(15).trimmed().toLongLong();
                    }
                } else {
                    request.bodyReceived += socket->readAll().size();
                }
                // An upload is answered once all of it has arrived.
                if (request.bodyReceived < request.bodyLength)
                    return;
                const QByteArray head = request.head;
                pending->remove(socket);
                QByteArray token;
                for (const QByteArray &line : head.split('\n')) {
                    if (line.toLower().startsWith("x-app-token:"))
                        token = line.mid(12).trimmed();
                }
                const QByteArray method = head.split(' ').value(0);
                const QByteArray path = head.split(' ').value(1);
                if (jobs) {
                    QFile record(recordPath);
                    if (record.open(QIODevice::Append))
                        record.write(method + ' ' + path + '\n');
                }
                int status = 404;
                QByteArray body;
                if (path == "/api/health") {
                    status = 200;
                } else if (path == "/api/jobs/probe/status") {
                    status = token == accepted ? 404 : 403;
                } else if (jobs && token != accepted) {
                    status = 403;
                } else if (jobs && path == "/api/split/start") {
                    status = 202;
                    body = R"({"job_id":"j1"})";
                } else if (jobs && path == "/api/jobs/j1/status") {
                    status = 200;
                    body = R"({"status":"done"})";
                } else if (jobs && path == "/api/jobs/j1/stems") {
                    status = 200;
                    QByteArrayList entries;
                    for (const QByteArray &name : stemNames)
                        entries.append('"' + name + R"(":"/files/)" + name + R"(.wav")");
                    body = R"({"stems":{)" + entries.join(',') + "}}";
                } else if (jobs && path.startsWith("/files/") && path.endsWith(".wav")
                           && stemNames.contains(path.mid(7, path.size() - 11))
                           && path.mid(7, path.size() - 11) != missing) {
                    // A 44-byte header and stemSeconds of 16-bit stereo noise at 48 kHz, seeded
                    // by the stem's name so that every stem differs and no stretch of it
                    // repeats; written a second at a time as the client takes it.
                    const qint64 dataBytes = qint64(48000) * 4 * stemSeconds;
                    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
                    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
                    const QByteArray wavHead = "RIFF" + u32(quint32(36 + dataBytes)) + "WAVEfmt " + u32(16) + u16(1) +
                                               u16(2) + u32(48000) + u32(48000 * 4) + u16(4) + u16(16) + "data" +
                                               u32(quint32(dataBytes));
                    socket->write("HTTP/1.1 200 X\r\nContent-Length: " + QByteArray::number(wavHead.size() + dataBytes)
                                  + "\r\nConnection: close\r\n\r\n" + wavHead);
                    auto state = std::make_shared<quint32>(2166136261u);
                    for (const char c : path)
                        *state = (*state ^ quint8(c)) * 16777619u;
                    auto left = std::make_shared<qint64>(dataBytes);
                    auto more = [socket, state, left] {
                        while (*left > 0 && socket->bytesToWrite() < (1 << 20)) {
                            QByteArray pcm(qMin<qint64>(*left, 48000 * 4), '\0');
                            auto *samples = reinterpret_cast<qint16 *>(pcm.data());
                            for (qsizetype i = 0; i < pcm.size() / 2; ++i) {
                                *state = *state * 1664525u + 1013904223u;
                                samples[i] = qint16(int(*state >> 16) % 12001 - 6000);
                            }
                            socket->write(pcm);
                            *left -= pcm.size();
                        }
                        if (*left == 0 && socket->bytesToWrite() == 0)
                            socket->disconnectFromHost();
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                    more();
                    return;
                } else if (jobs && method == "DELETE" && path == "/api/jobs/j1") {
                    status = 204;
                }
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, pending] {
                pending->remove(socket);
                socket->deleteLater();
            });
        }
    });
    return app.exec();
}
