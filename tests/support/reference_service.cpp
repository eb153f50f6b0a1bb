/*
 * Runs the service binary as a child process and talks to it over loopback HTTP. start() makes a
 * temporary directory, fills it with the seed-test command and hands over to serve(), which
 * launches the long-running process and reads the port from its output. That port feeds baseUrl(),
 * on which send() and the helpers built on it depend. stop() ends the process but leaves the
 * directory, so that serveAgain() can bring the same data back on the same port.
 */
#include "reference_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// Bounds every runCommand() call, not just the seeding.
constexpr int kSeedTimeoutMs = 60000;
constexpr int kStartTimeoutMs = 20000;
constexpr int kRequestTimeoutMs = 30000;
} // namespace

// The first match wins, so a repeated header yields one value; an absent one yields an empty
// array.
QByteArray ReferenceService::Reply::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

ReferenceService::ReferenceService()
    : ReferenceService(Options{}) {}

ReferenceService::ReferenceService(Options options)
    : m_options(std::move(options)) {
    // A fresh random password per instance keeps tests from depending on a fixed secret.
    m_password = QStringLiteral("pw%1x").arg(QRandomGenerator::global()->generate64(), 0, 36);
}

// Ends the process before m_dir, destroyed with the members, deletes the files it works on.
ReferenceService::~ReferenceService() {
    stop();
}

QString ReferenceService::binaryPath() {
    // The variable overrides the test executable's own folder. The fallback is evaluated either
    // way, so an application object has to exist.
    const QString dir =
        qEnvironmentVariable("KORVALUNE_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir(dir).filePath(QStringLiteral("korvalune-service"));
}

// Empty until start() has made the directory; the two paths below are then relative ones.
QString ReferenceService::dataDir() const {
    return m_dir ? m_dir->path() : QString();
}

QString ReferenceService::databasePath() const {
    return QDir(dataDir()).filePath(QStringLiteral("service.sqlite"));
}

QString ReferenceService::mediaDir() const {
    return QDir(dataDir()).filePath(QStringLiteral("media"));
}

// Holds port 0 unless serve() has succeeded since the last stop().
QUrl ReferenceService::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QUrl ReferenceService::webSocketUrl() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_port));
}

bool ReferenceService::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

// Blocks until the command ends and returns its exit code, or -1 when it could not start, crashed
// or ran out of time. Needs the directory that start() makes.
int ReferenceService::runCommand(const QStringList &arguments, QByteArray *output) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binaryPath(), arguments + QStringList{QStringLiteral("--db"), databasePath(),
                                                  QStringLiteral("--media"), mediaDir()});
    if (!p.waitForFinished(kSeedTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // Standard output and error together, filled in for a failing command too, but left untouched
    // after a timeout.
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool ReferenceService::start() {
    // A running service must let go of its files first: replacing m_dir below deletes the previous
    // directory.
    stop();
    if (!QFileInfo(binaryPath()).isExecutable()) {
        m_error = QStringLiteral("korvalune-service not found at %1").arg(binaryPath());
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    QByteArray seedOutput;
    const int rc = runCommand({QStringLiteral("seed-test"), QStringLiteral("--tracks"),
                               QString::number(m_options.tracks), QStringLiteral("--user"), m_user,
                               QStringLiteral("--password"), m_password},
                              &seedOutput);
    if (rc != 0) {
        m_error =
            QStringLiteral("seed-test failed (%1): %2").arg(rc).arg(QString::fromUtf8(seedOutput));
        return false;
    }
    // Port 0 lets the system pick a free one, so instances running side by side do not collide.
    return serve(0);
}

bool ReferenceService::serveAgain() {
    // m_lastPort outlives stop(), which clears only m_port; zero means that no service has come up
    // yet.
    if (!m_dir || isRunning() || m_lastPort == 0) {
        m_error = QStringLiteral("nothing to serve again");
        return false;
    }
    return serve(m_lastPort);
}

bool ReferenceService::serve(quint16 port) {
    m_process = std::make_unique<QProcess>();
    // Errors go straight to the test's own error output, while standard output stays readable for
    // the port search below.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("serve"),
                        QStringLiteral("--db"),
                        databasePath(),
                        QStringLiteral("--media"),
                        mediaDir(),
                        QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:%1").arg(port)};
    if (m_options.testMode)
        args << QStringLiteral("--test-mode");
    // Tests log in, sign up and connect many times a second from one address; the abuse
    // limits are lifted here and set again by the tests that check them (a repeated option
    // takes its last value).
    for (const char *limit :
         {"--limit-login-per-minute", "--limit-signup-per-hour", "--limit-recovery-per-hour",
          "--limit-error-reports-per-minute", "--limit-connections-per-client",
          "--limit-login-failures-per-account", "--limit-password-change-per-hour",
          "--limit-password-failures-per-account", "--limit-pin-sends-per-account",
          "--limit-pin-sends-per-number", "--limit-pin-sends-per-address"})
        args << QString::fromLatin1(limit) << QStringLiteral("0");
    // Has to follow the zeros above: with {"--limit-login-per-minute", "5"} here, the 5 comes last
    // and counts.
    args << m_options.extraServeArguments;
    m_process->start(binaryPath(), args);
    // The closing slash guards against half a port: if "…:45" arrives before "123/", nothing
    // matches until the number is complete.
    static const QRegularExpression listening(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
    QByteArray seen;
    QDeadlineTimer deadline(kStartTimeoutMs);
    // Also ends when the process exits early, so a failed launch does not use up the whole
    // timeout.
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(200);
        // Collected over all rounds, since the line may come in pieces and the error message below
        // quotes everything printed.
        seen += m_process->readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            m_port = quint16(m.captured(1).toUInt());
            m_lastPort = m_port;
            return true;
        }
    }
    m_error = QStringLiteral("the service did not start: %1").arg(QString::fromUtf8(seen));
    stop();
    return false;
}

// Asks politely, then kills after three seconds. Harmless when nothing runs, which start() and the
// destructor rely on.
void ReferenceService::stop() {
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        m_process.reset();
    }
    m_port = 0;
}

// Each call has its own access manager, so no cookies carry over: a session cookie from login()
// must be passed in `headers`.
ReferenceService::Reply
ReferenceService::send(const QByteArray &method, const QString &path, const QByteArray &body,
                       const QList<QPair<QByteArray, QByteArray>> &headers) const {
    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(baseUrl().resolved(QUrl(path)));
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first, the answer or the timeout, ends the loop. With the loop as context, a
    // timer left over after an early answer never fires.
    QTimer::singleShot(kRequestTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // Reached after a timeout; aborting makes error() report a cancelled operation instead of no
    // error.
    if (!reply->isFinished())
        reply->abort();
    out.error = reply->error();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return out;
}

// The credentials travel as the Base64 of "user:password" in a plain text body: "a:b" is sent as
// "YTpi".
QByteArray ReferenceService::login(const QString &user, const QString &password) const {
    const Reply r =
        send("POST", QStringLiteral("0/user/login"), (user + u':' + password).toUtf8().toBase64(),
             {{"Content-Type", "text/plain"}});
    const QByteArray cookie = r.header("set-cookie");
    if (r.status != 200 || cookie.isEmpty())
        return {};
    // Drops the attributes, so "sid=1; Path=/" becomes "sid=1", ready to send back as a Cookie
    // header.
    const qsizetype semicolon = cookie.indexOf(';');
    return semicolon < 0 ? cookie : cookie.left(semicolon);
}

// Adding a rule counts as done on 201, clearing them on 200; a request without an answer has
// status 0 and gives false in both.
bool ReferenceService::addFault(const QJsonObject &rule) const {
    return send("POST", QStringLiteral("__test/faults"),
                QJsonDocument(rule).toJson(QJsonDocument::Compact))
               .status == 201;
}

bool ReferenceService::clearFaults() const {
    return send("DELETE", QStringLiteral("__test/faults")).status == 200;
}

// A failed request or a body that is not a JSON array also comes out as an empty array.
QJsonArray ReferenceService::outbox() const {
    return QJsonDocument::fromJson(send("GET", QStringLiteral("__test/outbox")).body).array();
}

bool ReferenceService::expireSessions(const QString &login) const {
    return send("POST", QStringLiteral("__test/sessions/expire"),
                QJsonDocument(QJsonObject{{QStringLiteral("login"), login}})
                    .toJson(QJsonDocument::Compact))
               .status == 200;
}

// Expects 201, as addFault() does, whereas expireSessions() expects 200.
bool ReferenceService::notify(const QString &login, const QString &title,
                              const QString &body) const {
    const QJsonObject o{{QStringLiteral("login"), login},
                        {QStringLiteral("title"), title},
                        {QStringLiteral("body"), body}};
    return send("POST", QStringLiteral("__test/notify"),
                QJsonDocument(o).toJson(QJsonDocument::Compact))
               .status == 201;
}
