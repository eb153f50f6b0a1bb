/*
 * Launches the engine binary, learns its port from its standard output, and turns Qt's
 * asynchronous network calls into calls that return a finished status and body. start() has to
 * succeed first, because it fills base, the prefix of the URLs that request() builds; upload()
 * wraps bytes in a multipart form and goes through request(). The process, the address and the
 * network manager are public, so a test can also read the engine's output or send its own
 * requests.
 */
#pragma once

// The engine as a child process on 127.0.0.1, started the way the client starts it, with a
// small blocking HTTP helper for the tests that drive it.
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

inline QString engineProgram()
{
    return qEnvironmentVariable("KORVALUNE_BIN_DIR") + QStringLiteral("/korvalune-audio-engine-stems");
}

struct Answer
{
    // Stays 0 when no HTTP status arrived, for example after a refused connection.
    int status = 0;
    QByteArray body;
    // A body that is not a JSON object gives an empty object, so looking up a key then yields an
    // empty string.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class Engine
{
public:
    // Starts the engine on a port of its choosing and waits for its listening line.
    bool start(const QStringList &extraArgs, const QByteArray &envToken)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Drops a token inherited from the caller's environment; otherwise a test that passes none
        // would still hand one to the engine.
        env.remove(QStringLiteral("KORVALUNE_ENGINE_TOKEN"));
        if (!envToken.isEmpty())
            env.insert(QStringLiteral("KORVALUNE_ENGINE_TOKEN"), QString::fromUtf8(envToken));
        process.setProcessEnvironment(env);
        process.start(engineProgram(), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extraArgs);
        if (!process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        // Waits up to 100 rounds of 100 ms, about ten seconds, and stops early if the engine
        // exits. Output is accumulated because the line may be spread over several reads; what is
        // read here is no longer there for the test to read.
        for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            const auto m = listening.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                base = QStringLiteral("http://127.0.0.1:") + m.captured(1);
                return true;
            }
        }
        return false;
    }
    ~Engine()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // With a multipart the request is a POST, whatever method says. A null token sends no token
    // header at all, which is how tests ask without one.
    Answer request(const QByteArray &method, const QString &path, const QByteArray &token,
                   QHttpMultiPart *multipart = nullptr)
    {
        QNetworkRequest req(QUrl(base + path));
        if (!token.isNull())
            req.setRawHeader("X-App-Token", token);
        QNetworkReply *reply = multipart ? nam.post(req, multipart)
                                         : nam.sendCustomRequest(req, method);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Bounds the wait at 20 seconds. The loop is the timer's context object, so a timer still
        // pending when the reply finishes goes away with the loop.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        reply->deleteLater();
        return a;
    }

    Answer upload(const QByteArray &token, const QByteArray &fileBytes, const QString &name)
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
        part.setBody(fileBytes);
        multi->append(part);
        const Answer a = request("POST", QStringLiteral("/api/split/start"), token, multi);
        // post() does not take ownership of the multipart, so it is freed here, after request()
        // has returned.
        delete multi;
        return a;
    }

    QProcess process;
    QString base;
    QNetworkAccessManager nam;
};

