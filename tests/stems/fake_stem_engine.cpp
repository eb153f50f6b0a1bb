// A scripted stand-in for the stem engine, for provisioning tests. FAKE_ENGINE_MODE picks how
// it behaves; FAKE_ENGINE_RECORD names a file that gets one line per launch.
//   ok         answers health; takes the token from --token or the environment
//   argOnly    exits with 2 unless --token is given
//   ignoreEnv  answers health but accepts only the --token token
//   exit2      prints "boom" and exits with 2
//   chatty     prints 50 numbered lines and never answers
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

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

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port))
        return 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, accepted] {
                const QByteArray head = socket->peek(65536);
                if (!head.contains("\r\n\r\n"))
                    return;
                socket->readAll();
                QByteArray token;
                for (const QByteArray &line : head.split('\n')) {
                    if (line.toLower().startsWith("x-app-token:"))
                        token = line.mid(12).trimmed();
                }
                const QByteArray path = head.split(' ').value(1);
                int status = 404;
                if (path == "/api/health")
                    status = 200;
                else if (path == "/api/jobs/probe/status")
                    status = token == accepted ? 404 : 403;
                socket->write("HTTP/1.1 " + QByteArray::number(status) +
                              " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return app.exec();
}
