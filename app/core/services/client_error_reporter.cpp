#include "core/services/client_error_reporter.h"

#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/services/account.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The version carries no separate build number; builds count from 1.
constexpr char kBuildNumber[] = "1";

QNetworkAccessManager *reportManager() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager && QCoreApplication::instance()) {
        // Lives as long as the application; redirects stay visible and no cookie is kept.
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        GuardedHttpClient::prepareManager(manager);
    }
    return manager;
}

QByteArray jsonString(const QString &text) {
    // A one-element array is the simplest way to get Qt's escaping of a lone string.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

void writeAll(const QString &path, const QByteArray &bytes) {
#ifdef Q_OS_UNIX
    // The temporary folder is shared: never follow a link someone planted under our name and
    // never append to a file that belongs to someone else.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
    }
    ::close(fd);
#else
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(bytes);
        file.flush();
    }
#endif
}

} // namespace

QString ClientErrorReporter::buildTag() {
    return AppSettings::buildId().left(7);
}

QString ClientErrorReporter::localLogFile() {
    return QDir::tempPath() + QStringLiteral("/korvalune_client_errors.log");
}

QString ClientErrorReporter::appVersionText() {
    const QString version = AppSettings::version();
    if (version.isEmpty())
        return QStringLiteral("unknown");
    return version + QLatin1Char('+') + QLatin1String(kBuildNumber) + QLatin1Char(' ') + buildTag();
}

QString ClientErrorReporter::platformName() {
    // The operators sort reports by the platform they came from, so each build names its own.
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QSysInfo::kernelType();
#endif
}

QByteArray ClientErrorReporter::reportBody(const QString &appVersion, const QString &message,
                                           const QString &stackTrace, bool fatal) {
    // Written by hand: QJsonObject would sort the keys.
    QByteArray body("{");
    body += "\"platform\":" + jsonString(platformName());
    body += ",\"app_version\":" + jsonString(appVersion);
    body += ",\"message\":" + jsonString(message);
    body += ",\"stack_trace\":" + jsonString(stackTrace);
    body += ",\"fatal\":";
    body += fatal ? "true" : "false";
    body += '}';
    return body;
}

QCoro::Task<void> ClientErrorReporter::report(QString message, std::optional<QString> stackTrace,
                                              bool fatal) {
    QString version = QStringLiteral("unknown");
    QString reason;
    try {
        version = appVersionText();
        const QUrl url = AppSettings::apiUrl(QStringLiteral("v1/client-error/report"));
        QNetworkAccessManager *manager = reportManager();
        if (version == QLatin1String("unknown")) {
            reason = QStringLiteral("application version unavailable");
        } else if (!AppSettings::isAcceptableTransport(url)) {
            // The report carries the session cookie: never over plain http to another host.
            reason = QStringLiteral("refusing unencrypted connection to ") + url.host();
        } else if (!manager) {
            reason = QStringLiteral("no application instance to send from");
        } else {
            QNetworkRequest request(url);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
            request.setRawHeader("Content-Type", "application/json");
            // Sent even when signed out, then with an empty value.
            const QByteArray cookie = Account::instance().session().toUtf8();
            request.setRawHeader("Cookie", cookie.isNull() ? QByteArray("") : cookie);
            const QByteArray body =
                reportBody(version, message, stackTrace.value_or(QString()), fatal);
            std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
                manager->post(request, body), [](QNetworkReply *r) { r->deleteLater(); });
            // Only the status counts: the body is never read, and the transfer ends once the
            // head is in, whatever the server goes on sending.
            reply->setReadBufferSize(StreamedResponse::kReadBufferBytes);
            while (!reply->isFinished()
                   && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                co_await nextReplyEvent(reply.get());
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!reply->isFinished())
                reply->abort();
            if (status.isValid()) {
                if (status.toInt() != 200)
                    reason = QStringLiteral("server responded %1").arg(status.toInt());
            } else {
                reason = reply->errorString();
            }
        }
    } catch (...) {
        reason = describeError(std::current_exception());
    }
    if (!reason.isEmpty())
        appendToLog(reason, version, message, stackTrace, fatal);
}

void ClientErrorReporter::appendToLog(const QString &reason, const QString &appVersion,
                                      const QString &message,
                                      const std::optional<QString> &stackTrace, bool fatal) {
    try {
        const QString path = localLogFile();
        const QFileInfo info(path);
        if (info.exists() && !info.isSymLink() && info.size() > kLogLimitBytes)
            QFile::remove(path);

        QString entry =
            QStringLiteral("--- ") + QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
            QStringLiteral(" [") + platformName() + QStringLiteral("] ") + appVersion +
            QLatin1Char(' ') + (fatal ? QStringLiteral("FATAL") : QStringLiteral("non-fatal")) +
            QLatin1Char('\n');
        entry += QStringLiteral("undelivered: ") + reason + QLatin1Char('\n');
        entry += message + QLatin1Char('\n');
        if (stackTrace && !stackTrace->isEmpty())
            entry += *stackTrace + QLatin1Char('\n');
        // One write per entry, so concurrent reports never interleave their lines.
        writeAll(path, entry.toUtf8());
    } catch (...) {
        // A log that cannot be written is given up.
    }
}
