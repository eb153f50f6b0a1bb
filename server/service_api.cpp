#include "service_api.h"

#include "crypto_util.h"
#include "licence_documents.h"
#include "phone_confirm_channel.h"
#include "rao_report_writer.h"
#include "service_database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const QByteArray kCookieName = "kvsid";
constexpr qint64 kStreamUrlLifetimeSeconds = 6 * 3600;
constexpr qint64 kRecoveryLifetimeMs = 30 * 60 * 1000;
constexpr int kMaxRecoveryAttempts = 5;
// Eight digits: with the per-account limit a guesser's chance stays below one in ten million
// a day, and the code is still easy to type from an e-mail.
constexpr int kRecoveryCodeDigits = 8;
constexpr qint64 kHourMs = 3600ll * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

const QRegularExpression &signupLoginPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(?=.*[A-Za-z0-9]$)[A-Za-z][A-Za-z\\d._-]{0,19}$"));
    return re;
}
const QRegularExpression &emailPattern() {
    static const QRegularExpression re(QStringLiteral("^[\\w\\-\\.]+@([\\w-]+\\.)+[\\w-]{2,6}$"));
    return re;
}
const QRegularExpression &passwordPattern() {
    static const QRegularExpression re(QStringLiteral("^(?=.*[0-9])(?=.*[a-z]).{8,24}$"));
    return re;
}

std::optional<QJsonObject> parseObject(const QByteArray &body, HttpResponse *error) {
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = HttpResponse::text(400, QStringLiteral("Malformed JSON: expected an object"));
        return std::nullopt;
    }
    return doc.object();
}

bool asInt(const QJsonValue &v, qint64 *out) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::abs(d) > 9.0e15)
        return false;
    *out = qint64(d);
    return true;
}

HttpResponse typeError(const QString &key, const QString &expected) {
    return HttpResponse::text(400, QStringLiteral("`%1`: expected %2").arg(key, expected));
}

// A list of {"id": integer} objects; a missing or null key is an empty list.
bool idList(const QJsonObject &o, const QString &key, QList<int> *out, HttpResponse *error) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray()) {
        *error = typeError(key, QStringLiteral("list of objects with an integer `id`"));
        return false;
    }
    for (const QJsonValue &e : v.toArray()) {
        qint64 id = 0;
        if (!e.isObject() || !asInt(e.toObject().value(QStringLiteral("id")), &id)) {
            *error = typeError(key, QStringLiteral("list of objects with an integer `id`"));
            return false;
        }
        out->append(int(id));
    }
    return true;
}

std::optional<QString> decodeBase64Text(const QByteArray &body) {
    const auto decoded =
        QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> utf8Text(const QByteArray &body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QByteArray contentTypeFor(const QString &ext) {
    const QString e = ext.toLower();
    if (e == u"mp3")
        return "audio/mpeg";
    if (e == u"ogg" || e == u"oga" || e == u"opus")
        return "audio/ogg";
    if (e == u"wav")
        return "audio/wav";
    if (e == u"flac")
        return "audio/flac";
    if (e == u"m4a")
        return "audio/mp4";
    if (e == u"aif" || e == u"aiff")
        return "audio/aiff";
    return "application/octet-stream";
}

QPair<qint64, qint64> quarterBounds(int year, int quarter) {
    const QDateTime from(QDate(year, (quarter - 1) * 3 + 1, 1), QTime(0, 0), Qt::UTC);
    return {from.toMSecsSinceEpoch(), from.addMonths(3).toMSecsSinceEpoch()};
}

QString htmlEscape(const QString &s) {
    return s.toHtmlEscaped();
}

// A decimal number that saturates instead of overflowing: a position past any file is
// still past it, however many digits it has.
qint64 saturatingNumber(QByteArrayView digits) {
    qint64 v = 0;
    for (char c : digits) {
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max();
        v = v * 10 + (c - '0');
    }
    return v;
}

struct ByteRange {
    bool partial = false;
    bool unsatisfiable = false;
    qint64 from = 0;
    qint64 to = -1;
};

// One "bytes=" range against a file of `size` bytes, as RFC 9110 reads it: an end past the
// file is clamped, a suffix longer than the file means the whole file, a start at or past
// the end cannot be satisfied. Several ranges or another unit are ignored (whole file).
ByteRange byteRange(const QByteArray &header, qint64 size) {
    ByteRange out;
    out.to = size - 1;
    static const QRegularExpression single(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = single.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(2) == 0))
        return out;
    const QByteArray first = m.captured(1).toLatin1();
    const QByteArray last = m.captured(2).toLatin1();
    if (first.isEmpty()) {
        const qint64 suffix = saturatingNumber(last);
        if (suffix == 0 || size == 0) {
            out.unsatisfiable = true;
            return out;
        }
        out.from = suffix >= size ? 0 : size - suffix;
    } else {
        out.from = saturatingNumber(first);
        if (!last.isEmpty()) {
            const qint64 end = saturatingNumber(last);
            if (end < out.from) {
                out.unsatisfiable = true; // a reversed range is refused, as HTTP allows
                return out;
            }
            out.to = std::min(out.to, end);
        }
        if (out.from >= size) {
            out.unsatisfiable = true;
            return out;
        }
    }
    out.partial = true;
    return out;
}

HttpResponse storageFailure() {
    if (db::lastFailureWasFull())
        return HttpResponse::text(507, QStringLiteral("Storage is full"));
    return HttpResponse::text(500, QStringLiteral("The change could not be stored"));
}

} // namespace

ServiceApi::ServiceApi(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_loginLimiter(m_options.limits.loginPerMinute, 60 * 1000)
    , m_signupLimiter(m_options.limits.signupPerHour, kHourMs)
    , m_errorReportLimiter(m_options.limits.errorReportsPerMinute, 60 * 1000) {
    m_http.setLimits(m_options.http);
    m_http.setTestMode(m_options.testMode);
    m_http.setRequestLog(m_options.logRequests);
    m_http.addWebSocketPath(QStringLiteral("/0/user/phone-confirm"));
    // One core stays free for the event loop, so a burst of logins cannot slow other answers.
    m_hashPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    registerAccountRoutes();
    registerCatalogueRoutes();
    registerSoundtrackRoutes();
    registerListRoutes();
    registerLicenceRoutes();
    registerProfileRoutes();
    registerNotificationRoutes();
    registerEngineRoutes();
    if (m_options.testMode)
        registerTestRoutes();
    connect(m_http.webSockets(), &QWebSocketServer::newConnection, this,
            &ServiceApi::acceptWebSockets);
    connect(&m_pollTimer, &QTimer::timeout, this, &ServiceApi::poll);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &ServiceApi::sendKeepAlive);
}

bool ServiceApi::start(QString *error) {
    QString key = db::meta(QStringLiteral("stream_key"));
    if (key.isEmpty()) {
        key = crypto::randomHex(32);
        db::setMeta(QStringLiteral("stream_key"), key);
    }
    m_streamKey = QByteArray::fromHex(key.toLatin1());
    m_catalogueRevision = db::meta(QStringLiteral("catalogue_rev"));
    if (!m_catalogue.load()) {
        *error = QStringLiteral("cannot load the catalogue");
        return false;
    }
    m_lastNotificationId =
        db::scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM notifications")).toLongLong();
    m_errorReportBytes =
        db::scalar(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM client_errors")).toLongLong();
    QDir(m_options.mediaDir).mkpath(QStringLiteral("rao"));
    // Reports left half-done by a stopped service are finished now.
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT id FROM rao_generations WHERE status = 'pending'")))
        while (q.next())
            startRaoJob(q.value(0).toLongLong());
    m_pollTimer.start(m_options.pollMs);
    m_keepAliveTimer.start(m_options.keepAliveMs);
    return true;
}

quint16 ServiceApi::listen(const QHostAddress &address, quint16 port) {
    const quint16 bound = m_http.listenOn(address, port);
    if (bound)
        m_publicBase = QStringLiteral("http://%1:%2/").arg(address.toString()).arg(bound);
    return bound;
}

// ---- sessions ------------------------------------------------------------------------

ServiceApi::Auth ServiceApi::authenticate(const QByteArray &value) const {
    Auth auth;
    if (value.isEmpty() || value.size() > 128)
        return auth;
    auth.sessionHash = crypto::sha256(value);
    QSqlQuery q;
    if (!db::exec(
            q,
            QStringLiteral("SELECT s.user_id, s.expires_at, u.login FROM sessions s JOIN users u "
                           "ON u.id = s.user_id WHERE s.id_hash = ?"),
            {auth.sessionHash}) ||
        !q.next())
        return auth;
    auth.userId = q.value(0).toLongLong();
    auth.login = q.value(2).toString();
    auth.state =
        q.value(1).toLongLong() > db::nowMs() ? SessionState::Valid : SessionState::Expired;
    return auth;
}

ServiceApi::Auth ServiceApi::authenticate(const HttpRequest &request) const {
    return authenticate(request.cookie(kCookieName));
}

HttpResponse ServiceApi::refuse(int status) {
    HttpResponse r = HttpResponse::text(status, QStringLiteral("Session not accepted"));
    if (status == 302)
        r.header("Location", "/0/user/login");
    return r;
}

void ServiceApi::userRoute(const QByteArray &method, const QString &pattern, int refusal,
                           UserHandler handler) {
    m_http.route(method, pattern,
                 [this, refusal, handler](const HttpRequest &r, const QStringList &p) {
                     const Auth auth = authenticate(r);
                     if (auth.state != SessionState::Valid)
                         return refuse(refusal);
                     return handler(r, p, auth);
                 });
}

QString ServiceApi::newSession(qint64 userId) {
    const QString value = crypto::randomHex(32);
    const qint64 now = db::nowMs();
    if (value.isEmpty() ||
        !db::run(QStringLiteral("INSERT INTO sessions (id_hash, user_id, created_at, expires_at) "
                                "VALUES (?, ?, ?, ?)"),
                 {crypto::sha256(value.toLatin1()), userId, now,
                  now + m_options.sessionTtlSeconds * 1000}))
        return {};
    // Expired sessions are kept a while so a late check still learns "expired", then dropped.
    db::run(QStringLiteral("DELETE FROM sessions WHERE expires_at < ?"),
            {now - 30ll * 24 * 3600 * 1000});
    return value;
}

// ---- accounts ------------------------------------------------------------------------

template <typename T>
HttpResponse ServiceApi::afterHashing(std::function<T()> work,
                                      std::function<HttpResponse(T)> then) {
    const int queue = m_options.limits.hashQueue;
    if (queue > 0 && m_hashesWaiting >= queue)
        return HttpResponse::text(503, QStringLiteral("Service busy, try again"))
            .header("Retry-After", "1");
    ++m_hashesWaiting;
    HttpResponse r;
    r.deferred = [this, work = std::move(work),
                  then = std::move(then)](std::function<void(HttpResponse)> done) {
        auto *watcher = new QFutureWatcher<T>(this);
        connect(watcher, &QFutureWatcher<T>::finished, this, [this, watcher, then, done] {
            --m_hashesWaiting;
            watcher->deleteLater();
            done(then(watcher->result()));
        });
        watcher->setFuture(QtConcurrent::run(&m_hashPool, work));
    };
    return r;
}

HttpResponse ServiceApi::tooManyRequests(int retryAfterSeconds) const {
    return HttpResponse::text(429, QStringLiteral("Слишком много попыток, попробуйте позже"))
        .header("Retry-After", QByteArray::number(retryAfterSeconds));
}

void ServiceApi::registerAccountRoutes() {
    m_http.route(
        "GET", QStringLiteral("/v1/lang"), [this](const HttpRequest &r, const QStringList &) {
            const Auth auth = authenticate(r);
            if (auth.state == SessionState::Expired)
                return HttpResponse::text(401, QStringLiteral("Session expired"));
            if (auth.state != SessionState::Valid)
                return HttpResponse::text(403, QStringLiteral("Session not accepted"));
            QJsonArray langs;
            QSqlQuery q;
            if (db::exec(q, QStringLiteral("SELECT id, title FROM langs ORDER BY id")))
                while (q.next())
                    langs.append(QJsonObject{{QStringLiteral("id"), q.value(0).toInt()},
                                             {QStringLiteral("title"), q.value(1).toString()}});
            return HttpResponse::json(langs);
        });

    m_http.route(
        "POST", QStringLiteral("/0/user/login"), [this](const HttpRequest &r, const QStringList &) {
            if (!m_loginLimiter.allow(r.peer))
                return tooManyRequests(60);
            const std::optional<QString> text = decodeBase64Text(r.body);
            const qsizetype colon = text ? text->indexOf(u':') : -1;
            if (colon <= 0)
                return HttpResponse::text(400, QStringLiteral("Неверный формат запроса"));
            const QString login = text->left(colon);
            const QString password = text->mid(colon + 1);
            QSqlQuery q;
            crypto::PasswordHash stored;
            qint64 userId = 0;
            QString canonical;
            if (db::exec(q,
                         QStringLiteral(
                             "SELECT id, pass_salt, pass_hash, pass_iterations, login FROM users "
                             "WHERE login = ?"),
                         {login}) &&
                q.next()) {
                userId = q.value(0).toLongLong();
                stored = {q.value(1).toByteArray(), q.value(2).toByteArray(), q.value(3).toInt()};
                canonical = q.value(4).toString();
            }
            // An unknown login costs the same hash as a known one, so timing tells nothing.
            return afterHashing<bool>(
                [password, stored, userId] {
                    return userId > 0 ? crypto::verifyPassword(password, stored)
                                      : (crypto::hashPassword(password), false);
                },
                [this, userId, canonical](bool ok) {
                    if (!ok)
                        return HttpResponse::text(401,
                                                  QStringLiteral("Неверный логин или пароль"));
                    const QString session = newSession(userId);
                    if (session.isEmpty())
                        return storageFailure();
                    HttpResponse resp =
                        HttpResponse::json(QJsonObject{{QStringLiteral("login"), canonical}});
                    resp.header("Set-Cookie",
                                kCookieName + '=' + session.toLatin1() +
                                    "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
                                    QByteArray::number(m_options.sessionTtlSeconds));
                    return resp;
                });
        });

    m_http.route(
        "POST", QStringLiteral("/0/user/signup"),
        [this](const HttpRequest &r, const QStringList &) {
            if (!m_signupLimiter.allow(r.peer))
                return tooManyRequests(600);
            const std::optional<QString> text = decodeBase64Text(r.body);
            if (!text)
                return HttpResponse::text(400, QStringLiteral("Неверный формат запроса"));
            const QStringList parts = text->split(u':');
            if (parts.size() < 4)
                return HttpResponse::text(400, QStringLiteral("Неверный формат запроса"));
            db::NewUser user;
            user.login = parts.first();
            user.email = parts.at(1);
            user.password = parts.mid(2, parts.size() - 3).join(u':');
            const QString letters = parts.last();
            if (user.login.size() < 3 || !signupLoginPattern().match(user.login).hasMatch())
                return HttpResponse::text(
                    400, QStringLiteral("Логин может состоять только из латинских букв, "
                                        "цифр и '._-' и быть не короче 3 символов"));
            if (user.email.size() > 254 || !emailPattern().match(user.email).hasMatch())
                return HttpResponse::text(400, QStringLiteral("Указан неверный адрес почты"));
            if (!passwordPattern().match(user.password).hasMatch())
                return HttpResponse::text(
                    400, QStringLiteral("Пароль должен содержать от 8 до 24 символов, "
                                        "латинские буквы и цифры"));
            if (letters != u"0" && letters != u"1")
                return HttpResponse::text(400, QStringLiteral("Неверный формат запроса"));
            user.letters = letters == u"1";
            const QString password = user.password;
            return afterHashing<crypto::PasswordHash>(
                [password] { return crypto::hashPassword(password); },
                [user](crypto::PasswordHash hash) {
                    QString error;
                    bool storageFailed = false;
                    if (!db::createUser(user, &error, &hash, &storageFailed))
                        return storageFailed ? storageFailure() : HttpResponse::text(409, error);
                    return HttpResponse::text(200, QStringLiteral("success"));
                });
        });

    m_http.route(
        "POST", QStringLiteral("/0/user/recovery"),
        [this](const HttpRequest &r, const QStringList &) {
            const QString address = r.peer.toString();
            const int perAddress = m_options.limits.recoveryPerHour;
            if (perAddress > 0 &&
                db::attemptsSince(QStringLiteral("recovery-address"), address,
                                  db::nowMs() - kHourMs) >= perAddress)
                return tooManyRequests(3600);
            // An attempt that cannot be counted is not made: the limits fail closed.
            if (!db::recordAttempt(QStringLiteral("recovery-address"), address))
                return storageFailure();
            const std::optional<QString> email = utf8Text(r.body);
            if (!email || email->trimmed().isEmpty() || email->size() > 254)
                return HttpResponse::text(400, QStringLiteral("Укажите адрес почты"));
            const QVariant userId = db::scalar(
                QStringLiteral("SELECT id FROM users WHERE email = ?"), {email->trimmed()});
            if (!userId.isValid())
                return HttpResponse::text(404,
                                          QStringLiteral("Пользователь с такой почтой не найден"));
            const QString token = crypto::randomHex(32);
            const QByteArray tokenHash = crypto::sha256(token.toLatin1());
            const qint64 now = db::nowMs();
            // One code per account while it lives: asking again only replaces the token (the
            // old one stops working, a validated one must be validated again) and keeps the
            // code, its expiry and the tries already spent on it.
            QSqlQuery live;
            if (!db::exec(live,
                          QStringLiteral(
                              "SELECT 1 FROM recovery_tokens WHERE user_id = ? AND expires_at > ?"),
                          {userId, now}))
                return storageFailure();
            if (live.next()) {
                if (!db::run(QStringLiteral("UPDATE recovery_tokens SET token_hash = ?, verified "
                                            "= 0 WHERE user_id = ?"),
                             {tokenHash, userId}))
                    return storageFailure();
                return HttpResponse::json(QJsonObject{{QStringLiteral("token"), token}});
            }
            const QString code = crypto::randomDigits(kRecoveryCodeDigits);
            db::transaction();
            if (!db::run(QStringLiteral("DELETE FROM recovery_tokens WHERE user_id = ?"),
                         {userId}) ||
                !db::run(QStringLiteral("INSERT INTO recovery_tokens (token_hash, user_id, "
                                        "code_hash, expires_at) VALUES (?, ?, ?, ?)"),
                         {tokenHash, userId, crypto::sha256(code.toUtf8()),
                          now + kRecoveryLifetimeMs}) ||
                !db::run(QStringLiteral("INSERT INTO outbox (channel, recipient, purpose, code, "
                                        "created_at) VALUES ('email', ?, 'password-recovery', ?, "
                                        "?)"),
                         {email->trimmed(), code, now})) {
                db::rollback();
                return storageFailure();
            }
            if (!db::commit())
                return storageFailure();
            std::printf("password recovery code for %s: %s\n", qPrintable(email->trimmed()),
                        qPrintable(code));
            std::fflush(stdout);
            return HttpResponse::json(QJsonObject{{QStringLiteral("token"), token}});
        });

    m_http.route(
        "POST", QStringLiteral("/0/user/recovery/<str>"),
        [this](const HttpRequest &r, const QStringList &p) {
            const QString address = r.peer.toString();
            const qint64 now = db::nowMs();
            const int perAddress = m_options.limits.recoveryPerHour;
            if (perAddress > 0 && db::attemptsSince(QStringLiteral("recovery-address"), address,
                                                    now - kHourMs) >= perAddress)
                return tooManyRequests(3600);
            const QByteArray hash = crypto::sha256(p.first().toUtf8());
            QSqlQuery q;
            if (!db::exec(q,
                          QStringLiteral("SELECT code_hash, attempts, expires_at, user_id FROM "
                                         "recovery_tokens WHERE token_hash = ?"),
                          {hash}) ||
                !q.next() || q.value(2).toLongLong() < now) {
                db::recordAttempt(QStringLiteral("recovery-address"), address);
                return HttpResponse::text(404, QStringLiteral("Код восстановления недействителен"));
            }
            const QString account = q.value(3).toString();
            const int perAccount = m_options.limits.recoveryCodesPerAccount;
            if (q.value(1).toInt() >= kMaxRecoveryAttempts ||
                (perAccount > 0 && db::attemptsSince(QStringLiteral("recovery-code"), account,
                                                     now - kDayMs) >= perAccount))
                return tooManyRequests(3600);
            if (!db::run(QStringLiteral("UPDATE recovery_tokens SET attempts = attempts + 1 "
                                        "WHERE token_hash = ?"),
                         {hash}))
                return storageFailure();
            const QByteArray code = r.body.trimmed();
            if (!crypto::constantTimeEquals(crypto::sha256(code), q.value(0).toByteArray())) {
                if (!db::recordAttempt(QStringLiteral("recovery-code"), account) ||
                    !db::recordAttempt(QStringLiteral("recovery-address"), address))
                    return storageFailure();
                return HttpResponse::text(400, QStringLiteral("Неверный код"));
            }
            if (!db::run(
                    QStringLiteral("UPDATE recovery_tokens SET verified = 1 WHERE token_hash = ?"),
                    {hash}))
                return storageFailure();
            return HttpResponse::text(200, QStringLiteral("success"));
        });

    m_http.route(
        "PUT", QStringLiteral("/0/user/recovery/<str>"),
        [this](const HttpRequest &r, const QStringList &p) {
            const QByteArray hash = crypto::sha256(p.first().toUtf8());
            QSqlQuery q;
            if (!db::exec(q,
                          QStringLiteral(
                              "SELECT user_id, verified, expires_at FROM recovery_tokens WHERE "
                              "token_hash = ?"),
                          {hash}) ||
                !q.next() || q.value(2).toLongLong() < db::nowMs() || !q.value(1).toBool())
                return HttpResponse::text(404, QStringLiteral("Код восстановления недействителен"));
            const std::optional<QString> password = decodeBase64Text(r.body);
            if (!password || password->size() < 8 || password->size() > 128)
                return HttpResponse::text(
                    400, QStringLiteral("Пароль должен быть не короче 8 символов"));
            const qint64 userId = q.value(0).toLongLong();
            const QString newPassword = *password;
            return afterHashing<crypto::PasswordHash>(
                [newPassword] { return crypto::hashPassword(newPassword); },
                [userId, hash](crypto::PasswordHash h) {
                    // The token may have been replaced or used while the hash was made.
                    if (!db::scalar(QStringLiteral("SELECT 1 FROM recovery_tokens WHERE "
                                                   "token_hash = ? AND verified = 1"),
                                    {hash})
                             .isValid())
                        return HttpResponse::text(
                            404, QStringLiteral("Код восстановления недействителен"));
                    db::transaction();
                    if (!db::setPasswordHash(userId, h) ||
                        !db::run(QStringLiteral("DELETE FROM recovery_tokens WHERE user_id = ?"),
                                 {userId}) ||
                        !db::run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"),
                                 {userId})) {
                        db::rollback();
                        return storageFailure();
                    }
                    if (!db::commit())
                        return storageFailure();
                    return HttpResponse::text(200, QStringLiteral("success"));
                });
        });

    m_http.route(
        "POST", QStringLiteral("/0/user/password"),
        [this](const HttpRequest &r, const QStringList &) {
            const Auth auth = authenticate(r);
            if (auth.state != SessionState::Valid)
                return HttpResponse::text(403, QStringLiteral("Сессия недействительна"));
            const std::optional<QString> text = decodeBase64Text(r.body);
            if (!text)
                return HttpResponse::text(400, QStringLiteral("Неверный формат запроса"));
            QSqlQuery q;
            if (!db::exec(
                    q,
                    QStringLiteral(
                        "SELECT pass_salt, pass_hash, pass_iterations FROM users WHERE id = ?"),
                    {auth.userId}) ||
                !q.next())
                return HttpResponse::text(403, QStringLiteral("Сессия недействительна"));
            const crypto::PasswordHash stored{q.value(0).toByteArray(), q.value(1).toByteArray(),
                                              q.value(2).toInt()};
            const QString body = *text;
            struct Change {
                bool oldMatches = false;
                QString newPassword;
                crypto::PasswordHash hash;
            };
            return afterHashing<Change>(
                [body, stored] {
                    // Passwords may hold ":" and travel unescaped, so the separator is the
                    // first ":" after which the left part is the current password.
                    Change c;
                    int tries = 0;
                    for (qsizetype i = body.indexOf(u':'); i >= 0 && tries < 8;
                         i = body.indexOf(u':', i + 1), ++tries) {
                        if (crypto::verifyPassword(body.left(i), stored)) {
                            c.oldMatches = true;
                            c.newPassword = body.mid(i + 1);
                            break;
                        }
                    }
                    if (c.oldMatches && passwordPattern().match(c.newPassword).hasMatch())
                        c.hash = crypto::hashPassword(c.newPassword);
                    return c;
                },
                [auth](Change c) {
                    if (!c.oldMatches)
                        return HttpResponse::text(403, QStringLiteral("Неверный старый пароль"));
                    if (c.hash.hash.isEmpty())
                        return HttpResponse::text(
                            400, QStringLiteral("Пароль должен содержать от 8 до 24 символов, "
                                                "латинские буквы и цифры"));
                    db::transaction();
                    if (!db::setPasswordHash(auth.userId, c.hash) ||
                        !db::run(QStringLiteral(
                                     "DELETE FROM sessions WHERE user_id = ? AND id_hash <> ?"),
                                 {auth.userId, auth.sessionHash})) {
                        db::rollback();
                        return storageFailure();
                    }
                    if (!db::commit())
                        return storageFailure();
                    return HttpResponse::text(200, QStringLiteral("success"));
                });
        });
}

// ---- catalogue -----------------------------------------------------------------------

HttpResponse ServiceApi::search(const HttpRequest &r, const Auth &auth) {
    HttpResponse error;
    const std::optional<QJsonObject> body = parseObject(r.body, &error);
    if (!body)
        return error;
    const QJsonValue searchValue = body->value(QStringLiteral("search"));
    if (!searchValue.isObject())
        return typeError(QStringLiteral("search"), QStringLiteral("object"));
    const QJsonObject s = searchValue.toObject();
    Catalogue::Query query;
    const QJsonValue keyword = s.value(QStringLiteral("keyword"));
    if (!keyword.isString() && !keyword.isNull() && !keyword.isUndefined())
        return typeError(QStringLiteral("search.keyword"), QStringLiteral("text"));
    query.keyword = keyword.toString();
    if (!s.value(QStringLiteral("type")).isString())
        return typeError(QStringLiteral("search.type"), QStringLiteral("text"));
    query.type = s.value(QStringLiteral("type")).toString();
    const QJsonValue idValue = s.value(QStringLiteral("id"));
    if (!idValue.isNull() && !idValue.isUndefined()) {
        qint64 id = 0;
        if (!asInt(idValue, &id))
            return typeError(QStringLiteral("search.id"), QStringLiteral("integer or null"));
        query.id = int(id);
    }
    qint64 limit = 20;
    const QJsonValue limitValue = body->value(QStringLiteral("limit"));
    if (!limitValue.isUndefined() && !limitValue.isNull() &&
        (!asInt(limitValue, &limit) || limit < 1 || limit > 100))
        return typeError(QStringLiteral("limit"), QStringLiteral("integer from 1 to 100"));
    qint64 offset = 0;
    const QJsonValue offsetValue = body->value(QStringLiteral("offset"));
    if (!offsetValue.isUndefined() && !offsetValue.isNull() &&
        (!asInt(offsetValue, &offset) || offset < 0))
        return typeError(QStringLiteral("offset"), QStringLiteral("integer of at least 0 or null"));
    const QJsonValue lang = body->value(QStringLiteral("lang"));
    if (lang.isObject()) {
        qint64 langId = 1;
        if (!asInt(lang.toObject().value(QStringLiteral("id")), &langId))
            return typeError(QStringLiteral("lang.id"), QStringLiteral("integer"));
        query.langId = int(langId);
    } else if (!lang.isUndefined() && !lang.isNull()) {
        return typeError(QStringLiteral("lang"), QStringLiteral("object"));
    }
    QList<int> tags;
    if (!idList(*body, QStringLiteral("tags"), &tags, &error) ||
        !idList(*body, QStringLiteral("libs"), &query.libs, &error) ||
        !idList(*body, QStringLiteral("packs"), &query.packs, &error) ||
        !idList(*body, QStringLiteral("types"), &query.kinds, &error))
        return error;
    if (!query.id && !tags.isEmpty() && query.type != u"file_name" && query.type != u"ai_search")
        query.id = tags.first();

    const std::optional<QList<int>> found = m_catalogue.search(query);
    if (!found)
        return HttpResponse::text(
            400, QStringLiteral("`search.type`: unknown search type \"%1\"").arg(query.type));
    const QList<int> page = found->mid(qsizetype(offset), qsizetype(limit));
    QJsonArray out;
    for (int id : page)
        out.append(m_catalogue.trackJson(id));

    // The first page of a named search becomes part of the user's activity record.
    if (offset == 0 && !query.keyword.trimmed().isEmpty()) {
        const qint64 now = db::nowMs();
        db::transaction();
        const qint64 searchId =
            db::insert(QStringLiteral("INSERT INTO searches (user_id, title, at) VALUES (?, ?, ?)"),
                       {auth.userId, query.keyword.trimmed().left(200), now});
        bool stored = searchId >= 0;
        for (int i = 0; stored && i < page.size(); ++i)
            stored = db::run(
                QStringLiteral(
                    "INSERT INTO search_results (search_id, track_id, position) VALUES (?, ?, ?)"),
                {searchId, page[i], i});
        stored = stored &&
                 db::run(QStringLiteral("DELETE FROM searches WHERE user_id = ? AND id NOT IN "
                                        "(SELECT id FROM searches WHERE user_id = ? ORDER BY id "
                                        "DESC LIMIT 50)"),
                         {auth.userId, auth.userId});
        if (!stored) {
            db::rollback();
            return storageFailure();
        }
        if (!db::commit())
            return storageFailure();
    }
    return HttpResponse::json(out);
}

void ServiceApi::registerCatalogueRoutes() {
    userRoute(
        "POST", QStringLiteral("/v1/sound/search"), 403,
        [this](const HttpRequest &r, const QStringList &, const Auth &a) { return search(r, a); });
    userRoute("GET", QStringLiteral("/v1/sound/titles"), 403,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.titles());
              });

    const auto localeOf = [](const QStringList &p) { return p.isEmpty() ? QString() : p.first(); };
    const auto unknownLocale = [] {
        return HttpResponse::text(404, QStringLiteral("Unknown locale"));
    };
    for (const QString &suffix : {QString(), QStringLiteral("/<str>")}) {
        userRoute(
            "GET", QStringLiteral("/v1/tag/suggest") + suffix, 403,
            [=, this](const HttpRequest &r, const QStringList &p, const Auth &) {
                if (!Catalogue::isKnownLocale(localeOf(p)))
                    return unknownLocale();
                return HttpResponse::json(m_catalogue.suggestTags(
                    r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), localeOf(p)));
            });
        userRoute("GET", QStringLiteral("/v1/tag/super") + suffix, 403,
                  [=, this](const HttpRequest &, const QStringList &p, const Auth &) {
                      if (!Catalogue::isKnownLocale(localeOf(p)))
                          return unknownLocale();
                      return HttpResponse::json(m_catalogue.superTags(localeOf(p)));
                  });
        userRoute("GET", QStringLiteral("/v1/tag/count") + suffix, 403,
                  [=, this](const HttpRequest &, const QStringList &p, const Auth &) {
                      if (!Catalogue::isKnownLocale(localeOf(p)))
                          return unknownLocale();
                      return HttpResponse::json(m_catalogue.tagCounts(localeOf(p)));
                  });
    }
    userRoute("GET", QStringLiteral("/v1/tag/moods/count"), 403,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.moodCounts());
              });
    userRoute("GET", QStringLiteral("/v1/genres"), 403,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.genres());
              });
    userRoute("GET", QStringLiteral("/v1/collection"), 403,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.collectionCounts());
              });
    userRoute("GET", QStringLiteral("/v1/collections"), 302,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.selectionTree());
              });
    userRoute("GET", QStringLiteral("/v1/pack"), 302,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.packs());
              });
    userRoute("GET", QStringLiteral("/v1/lib"), 302,
              [this](const HttpRequest &, const QStringList &, const Auth &) {
                  return HttpResponse::json(m_catalogue.libraries());
              });
}

// ---- soundtracks and streaming -------------------------------------------------------

QString ServiceApi::resolveMediaPath(const QString &relative) const {
    const QString root = QFileInfo(m_options.mediaDir).canonicalFilePath();
    const QString full = QFileInfo(QDir(root).filePath(relative)).canonicalFilePath();
    if (root.isEmpty() || full.isEmpty() || !full.startsWith(root + u'/'))
        return {};
    return full;
}

QByteArray ServiceApi::streamSignature(int soundtrackId, qint64 expires) const {
    return crypto::base64Url(crypto::hmacSha256(
        m_streamKey, QByteArray::number(soundtrackId) + '.' + QByteArray::number(expires)));
}

HttpResponse ServiceApi::fileResponse(const HttpRequest &r, int soundtrackId) {
    QSqlQuery q;
    if (!db::exec(q, QStringLiteral("SELECT path, ext, title FROM soundtracks WHERE id = ?"),
                  {soundtrackId}) ||
        !q.next())
        return HttpResponse::text(404, QStringLiteral("No such soundtrack"));
    const QString path = resolveMediaPath(q.value(0).toString());
    if (path.isEmpty())
        return HttpResponse::text(404, QStringLiteral("Audio file missing"));
    const qint64 size = QFileInfo(path).size();
    const ByteRange range = byteRange(r.header("range"), size);
    if (range.unsatisfiable)
        return HttpResponse::text(416, QStringLiteral("Range not satisfiable"))
            .header("Content-Range", "bytes */" + QByteArray::number(size));
    const bool partial = range.partial;
    const qint64 from = range.from;
    const qint64 to = range.to;
    HttpResponse resp;
    resp.status = partial ? 206 : 200;
    resp.filePath = path;
    resp.fileOffset = from;
    resp.fileLength = size == 0 ? 0 : to - from + 1;
    resp.header("Content-Type", contentTypeFor(q.value(1).toString()));
    resp.header("Accept-Ranges", "bytes");
    if (partial)
        resp.header("Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                         QByteArray::number(to) + '/' + QByteArray::number(size));
    return resp;
}

void ServiceApi::registerSoundtrackRoutes() {
    m_http.route(
        "GET", QStringLiteral("/v1/soundtrack/<int>"),
        [this](const HttpRequest &r, const QStringList &p) {
            if (authenticate(r).state != SessionState::Valid)
                return refuse(403);
            QSqlQuery q;
            if (!db::exec(
                    q, QStringLiteral("SELECT id, title, ext, peaks FROM soundtracks WHERE id = ?"),
                    {p[0].toInt()}) ||
                !q.next())
                return HttpResponse::json(QJsonValue(QJsonValue::Null), 404);
            const QJsonArray peaks = QJsonDocument::fromJson(q.value(3).toByteArray()).array();
            return HttpResponse::json(QJsonObject{
                {QStringLiteral("id"), q.value(0).toInt()},
                {QStringLiteral("title"), q.value(1).toString()},
                {QStringLiteral("ext"), q.value(2).toString()},
                {QStringLiteral("waveform"), QJsonObject{{QStringLiteral("data"), peaks}}}});
        });
    userRoute("GET", QStringLiteral("/v1/soundtrack/<int>/stream-url"), 403,
              [this](const HttpRequest &, const QStringList &p, const Auth &) {
                  const int id = p[0].toInt();
                  if (!db::scalar(QStringLiteral("SELECT id FROM soundtracks WHERE id = ?"), {id})
                           .isValid())
                      return HttpResponse::text(404, QStringLiteral("No such soundtrack"));
                  const qint64 expires =
                      QDateTime::currentSecsSinceEpoch() + kStreamUrlLifetimeSeconds;
                  const QString url = QStringLiteral("v1/soundtrack/%1/stream?exp=%2&sig=%3")
                                          .arg(id)
                                          .arg(expires)
                                          .arg(QString::fromLatin1(streamSignature(id, expires)));
                  return HttpResponse::json(QJsonObject{{QStringLiteral("url"), url}});
              });
    // A media player fetches this address without any cookie: the signature is the right.
    m_http.route(
        "GET", QStringLiteral("/v1/soundtrack/<int>/stream"),
        [this](const HttpRequest &r, const QStringList &p) {
            const int id = p[0].toInt();
            bool ok = false;
            const qint64 expires = r.query.queryItemValue(QStringLiteral("exp")).toLongLong(&ok);
            const QByteArray sig = r.query.queryItemValue(QStringLiteral("sig")).toLatin1();
            if (!ok || expires < QDateTime::currentSecsSinceEpoch() ||
                !crypto::constantTimeEquals(sig, streamSignature(id, expires)))
                return HttpResponse::text(403,
                                          QStringLiteral("Stream address expired or not signed"));
            return fileResponse(r, id);
        });
    userRoute("GET", QStringLiteral("/v1/soundtrack/<int>/load"), 403,
              [this](const HttpRequest &r, const QStringList &p, const Auth &) {
                  return fileResponse(r, p[0].toInt());
              });
    for (const QString &kind : {QStringLiteral("listen"), QStringLiteral("download")}) {
        userRoute(
            "POST", QStringLiteral("/v1/soundtrack/<int>/") + kind, 403,
            [kind](const HttpRequest &, const QStringList &p, const Auth &a) {
                const int id = p[0].toInt();
                if (!db::scalar(QStringLiteral("SELECT id FROM soundtracks WHERE id = ?"), {id})
                         .isValid())
                    return HttpResponse::text(404, QStringLiteral("No such soundtrack"));
                if (!db::run(QStringLiteral("INSERT INTO statistics (user_id, soundtrack_id, "
                                            "kind, at) VALUES (?, ?, ?, ?)"),
                             {a.userId, id, kind, db::nowMs()}))
                    return storageFailure();
                return HttpResponse::text(200, QStringLiteral("success"));
            });
    }
    userRoute(
        "GET", QStringLiteral("/v1/soundtrack/download/history"), 403,
        [this](const HttpRequest &, const QStringList &, const Auth &a) {
            QList<QPair<int, qint64>> tracks;
            QSqlQuery q;
            if (db::exec(q,
                         QStringLiteral(
                             "SELECT t.id, MAX(s.at) AS last FROM statistics s JOIN tracks t ON "
                             "t.soundtrack_id = s.soundtrack_id WHERE s.user_id = ? AND s.kind = "
                             "'download' GROUP BY t.id ORDER BY last DESC LIMIT 500"),
                         {a.userId}))
                while (q.next())
                    tracks.append({q.value(0).toInt(), q.value(1).toLongLong()});
            return HttpResponse::json(tracksJson(tracks, false));
        });
}

// ---- the user's lists ----------------------------------------------------------------

QJsonArray ServiceApi::tracksJson(const QList<QPair<int, qint64>> &tracks, bool withExp) const {
    QJsonArray out;
    for (const auto &t : tracks) {
        const QJsonObject track = m_catalogue.trackJson(t.first);
        if (track.isEmpty())
            continue; // a track removed from the catalogue leaves the lists quietly
        if (withExp)
            out.append(QJsonObject{{QStringLiteral("sound"), track},
                                   {QStringLiteral("exp"), db::isoTime(t.second)}});
        else
            out.append(track);
    }
    return out;
}

QJsonArray ServiceApi::setsJson(qint64 userId) const {
    QJsonArray out;
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT id, name, created_at FROM sets WHERE user_id = ? ORDER BY "
                                 "created_at DESC, id DESC"),
                  {userId}))
        return out;
    while (q.next()) {
        QList<QPair<int, qint64>> tracks;
        QSqlQuery t;
        if (db::exec(t,
                     QStringLiteral("SELECT track_id, added_at FROM set_tracks WHERE set_id = ? "
                                    "ORDER BY added_at DESC"),
                     {q.value(0)}))
            while (t.next())
                tracks.append({t.value(0).toInt(), t.value(1).toLongLong()});
        out.append(QJsonObject{{QStringLiteral("id"), q.value(0).toInt()},
                               {QStringLiteral("name"), q.value(1).toString()},
                               {QStringLiteral("exp"), db::isoTime(q.value(2).toLongLong())},
                               {QStringLiteral("stores"), tracksJson(tracks, true)}});
    }
    return out;
}

void ServiceApi::registerListRoutes() {
    userRoute("GET", QStringLiteral("/v1/set"), 403,
              [this](const HttpRequest &, const QStringList &, const Auth &a) {
                  return HttpResponse::json(setsJson(a.userId));
              });
    userRoute("POST", QStringLiteral("/v1/set"), 403,
              [](const HttpRequest &r, const QStringList &, const Auth &a) {
                  const std::optional<QString> name = utf8Text(r.body);
                  if (!name || name->trimmed().isEmpty() || name->size() > 200)
                      return HttpResponse::text(
                          400, QStringLiteral("Set name must be 1 to 200 characters"));
                  const qint64 now = db::nowMs();
                  const qint64 id =
                      db::insert(QStringLiteral("INSERT INTO sets (user_id, name, share_token, "
                                                "created_at) VALUES (?, ?, ?, ?)"),
                                 {a.userId, *name, crypto::randomHex(16), now});
                  if (id < 0)
                      return storageFailure();
                  return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id},
                                                        {QStringLiteral("name"), *name},
                                                        {QStringLiteral("exp"), db::isoTime(now)},
                                                        {QStringLiteral("stores"), QJsonArray{}}});
              });
    userRoute("DELETE", QStringLiteral("/v1/set/<int>"), 403,
              [](const HttpRequest &, const QStringList &p, const Auth &a) {
                  QSqlQuery q;
                  if (!db::exec(q, QStringLiteral("DELETE FROM sets WHERE id = ? AND user_id = ?"),
                                {p[0].toInt(), a.userId}))
                      return storageFailure();
                  if (q.numRowsAffected() == 0)
                      return HttpResponse::text(404, QStringLiteral("No such set"));
                  return HttpResponse::json(true);
              });
    const auto setMembership = [this](bool add) {
        return [this, add](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            qint64 soundId = 0, setId = 0;
            if (!asInt(body->value(QStringLiteral("sound_id")), &soundId))
                return typeError(QStringLiteral("sound_id"), QStringLiteral("integer"));
            if (!asInt(body->value(QStringLiteral("set_id")), &setId))
                return typeError(QStringLiteral("set_id"), QStringLiteral("integer"));
            if (db::scalar(QStringLiteral("SELECT COUNT(*) FROM sets WHERE id = ? AND user_id = ?"),
                           {setId, a.userId})
                    .toInt() == 0)
                return HttpResponse::text(404, QStringLiteral("No such set"));
            if (add) {
                if (!m_catalogue.track(int(soundId)))
                    return HttpResponse::text(404, QStringLiteral("No such track"));
                // Adding a track that is already there keeps one entry and still succeeds.
                if (!db::run(QStringLiteral("INSERT INTO set_tracks (set_id, track_id, added_at) "
                                            "VALUES (?, ?, ?) ON CONFLICT DO NOTHING"),
                             {setId, soundId, db::nowMs()}))
                    return storageFailure();
                return HttpResponse::json(true);
            }
            QSqlQuery q;
            if (!db::exec(
                    q, QStringLiteral("DELETE FROM set_tracks WHERE set_id = ? AND track_id = ?"),
                    {setId, soundId}))
                return storageFailure();
            if (q.numRowsAffected() == 0)
                return HttpResponse::text(404, QStringLiteral("Track is not in the set"));
            return HttpResponse::json(true);
        };
    };
    userRoute("POST", QStringLiteral("/v1/set/add"), 403, setMembership(true));
    userRoute("POST", QStringLiteral("/v1/set/remove"), 403, setMembership(false));
    userRoute("GET", QStringLiteral("/v1/set/link/<int>"), 403,
              [this](const HttpRequest &, const QStringList &p, const Auth &a) {
                  const QVariant token = db::scalar(
                      QStringLiteral("SELECT share_token FROM sets WHERE id = ? AND user_id = ?"),
                      {p[0].toInt(), a.userId});
                  if (!token.isValid())
                      return HttpResponse::text(404, QStringLiteral("No such set"));
                  return HttpResponse::text(200, m_publicBase + QStringLiteral("share/set/") +
                                                     token.toString());
              });
    m_http.route(
        "GET", QStringLiteral("/share/set/<str>"),
        [this](const HttpRequest &, const QStringList &p) {
            QSqlQuery q;
            if (!db::exec(q, QStringLiteral("SELECT id, name FROM sets WHERE share_token = ?"),
                          {p[0]}) ||
                !q.next())
                return HttpResponse::text(404, QStringLiteral("No such set"));
            QString html =
                QStringLiteral(
                    "<!doctype html><meta charset=\"utf-8\"><title>%1</title><h1>%1</h1><ol>")
                    .arg(htmlEscape(q.value(1).toString()));
            QSqlQuery t;
            if (db::exec(
                    t,
                    QStringLiteral(
                        "SELECT track_id FROM set_tracks WHERE set_id = ? ORDER BY added_at DESC"),
                    {q.value(0)}))
                while (t.next())
                    if (const CatalogueTrack *track = m_catalogue.track(t.value(0).toInt()))
                        html += QStringLiteral("<li>%1</li>").arg(htmlEscape(track->title));
            html += QStringLiteral("</ol>");
            return HttpResponse::bytes(html.toUtf8(), "text/html; charset=utf-8");
        });

    userRoute("GET", QStringLiteral("/v1/favorites"), 302,
              [this](const HttpRequest &, const QStringList &, const Auth &a) {
                  QList<QPair<int, qint64>> tracks;
                  QSqlQuery q;
                  if (db::exec(q,
                               QStringLiteral("SELECT track_id, added_at FROM favorites WHERE "
                                              "user_id = ? ORDER BY added_at DESC"),
                               {a.userId}))
                      while (q.next())
                          tracks.append({q.value(0).toInt(), q.value(1).toLongLong()});
                  return HttpResponse::json(tracksJson(tracks, true));
              });
    const auto favourite = [this](bool add) {
        return [this, add](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            qint64 id = 0;
            if (!asInt(body->value(QStringLiteral("id")), &id))
                return typeError(QStringLiteral("id"), QStringLiteral("integer"));
            if (!m_catalogue.track(int(id)))
                return HttpResponse::text(404, QStringLiteral("No such track"));
            const bool stored =
                add ? db::run(QStringLiteral("INSERT INTO favorites (user_id, track_id, added_at) "
                                             "VALUES (?, ?, ?) ON CONFLICT DO NOTHING"),
                              {a.userId, id, db::nowMs()})
                    : db::run(QStringLiteral(
                                  "DELETE FROM favorites WHERE user_id = ? AND track_id = ?"),
                              {a.userId, id});
            if (!stored)
                return storageFailure();
            return HttpResponse::text(200, QStringLiteral("success"));
        };
    };
    userRoute("POST", QStringLiteral("/v1/favorites/add"), 403, favourite(true));
    userRoute("POST", QStringLiteral("/v1/favorites/del"), 403, favourite(false));

    userRoute(
        "GET", QStringLiteral("/v1/activity"), 302,
        [this](const HttpRequest &, const QStringList &, const Auth &a) {
            QList<QPair<int, qint64>> listened;
            QSqlQuery q;
            if (db::exec(
                    q,
                    QStringLiteral(
                        "SELECT track_id, MAX(at) AS last FROM listens WHERE user_id = ? GROUP BY "
                        "track_id ORDER BY last DESC LIMIT 200"),
                    {a.userId}))
                while (q.next())
                    listened.append({q.value(0).toInt(), q.value(1).toLongLong()});
            QJsonArray searches;
            if (db::exec(q,
                         QStringLiteral("SELECT id, title, at FROM searches WHERE user_id = ? "
                                        "ORDER BY at DESC, id DESC"),
                         {a.userId})) {
                while (q.next()) {
                    QList<QPair<int, qint64>> found;
                    QSqlQuery t;
                    // Each result gets a distinct time just below the search's, so ordering by
                    // "exp" keeps the order in which the search found them.
                    const qint64 at = q.value(2).toLongLong();
                    if (db::exec(t,
                                 QStringLiteral("SELECT track_id, position FROM search_results "
                                                "WHERE search_id = ? ORDER BY position"),
                                 {q.value(0)}))
                        while (t.next())
                            found.append({t.value(0).toInt(), at - t.value(1).toLongLong()});
                    searches.append(
                        QJsonObject{{QStringLiteral("title"), q.value(1).toString()},
                                    {QStringLiteral("exp"), db::isoTime(at)},
                                    {QStringLiteral("stores"), tracksJson(found, true)}});
                }
            }
            return HttpResponse::json(
                QJsonObject{{QStringLiteral("listen"), tracksJson(listened, true)},
                            {QStringLiteral("searches"), searches}});
        });
    userRoute(
        "POST", QStringLiteral("/v1/activity/listen"), 403,
        [this](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            qint64 id = 0;
            if (!asInt(body->value(QStringLiteral("id")), &id))
                return typeError(QStringLiteral("id"), QStringLiteral("integer"));
            if (!m_catalogue.track(int(id)))
                return HttpResponse::text(404, QStringLiteral("No such track"));
            db::run(QStringLiteral("INSERT INTO listens (user_id, track_id, at) VALUES (?, ?, ?)"),
                    {a.userId, id, db::nowMs()});
            return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id}}, 201);
        });
}

// ---- licences and RAO reports --------------------------------------------------------

QJsonObject ServiceApi::generationJson(qint64 id) const {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral(
                      "SELECT id, year, quarter, status, file_name, generated_at, created_at FROM "
                      "rao_generations WHERE id = ?"),
                  {id}) ||
        !q.next())
        return {};
    const int year = q.value(1).toInt();
    const int quarter = q.value(2).toInt();
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("quarter_key"), QStringLiteral("%1-Q%2").arg(year).arg(quarter)},
        {QStringLiteral("year"), year},
        {QStringLiteral("quarter"), quarter},
        {QStringLiteral("file_name"),
         q.value(4).isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(q.value(4).toString())},
        {QStringLiteral("status"), q.value(3).toString()},
        {QStringLiteral("generated_at"), q.value(5).isNull()
                                             ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(db::isoTime(q.value(5).toLongLong()))},
        {QStringLiteral("created_at"), db::isoTime(q.value(6).toLongLong())},
    };
}

void ServiceApi::startRaoJob(qint64 generationId) {
    QSqlQuery q;
    if (!db::exec(
            q,
            QStringLiteral("SELECT g.user_id, g.year, g.quarter, u.login, u.name, u.last_name FROM "
                           "rao_generations g JOIN users u ON u.id = g.user_id WHERE g.id = ?"),
            {generationId}) ||
        !q.next())
        return;
    RaoReportInput input;
    const qint64 userId = q.value(0).toLongLong();
    input.year = q.value(1).toInt();
    input.quarter = q.value(2).toInt();
    input.login = q.value(3).toString();
    input.fullName = QString(q.value(4).toString() + u' ' + q.value(5).toString()).trimmed();
    const auto [from, to] = quarterBounds(input.year, input.quarter);
    QSqlQuery rows;
    if (db::exec(rows,
                 QStringLiteral(
                     "SELECT at, track_id FROM licence_exports WHERE user_id = ? AND at >= ? AND "
                     "at < ? ORDER BY at, id"),
                 {userId, from, to})) {
        while (rows.next()) {
            RaoReportRow row;
            row.exportedAt = db::isoTime(rows.value(0).toLongLong());
            row.trackId = rows.value(1).toInt();
            if (const CatalogueTrack *t = m_catalogue.track(row.trackId)) {
                row.title = t->title;
                row.library = m_catalogue.libraryTitle(t->libraryId);
                row.durationMs = t->json.value(QStringLiteral("duration")).toInteger();
            }
            input.rows.append(row);
        }
    }
    const QString relative =
        QStringLiteral("rao/%1.xlsx").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    input.path = QDir(m_options.mediaDir).filePath(relative);
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(
        watcher, &QFutureWatcher<QString>::finished, this,
        [this, watcher, generationId, relative, input, userId] {
            QString error = watcher->result();
            watcher->deleteLater();
            const QString fileName =
                QStringLiteral("rao_%1_Q%2.xlsx").arg(input.year).arg(input.quarter);
            const QString previous =
                db::scalar(QStringLiteral("SELECT file_path FROM rao_generations WHERE id = ?"),
                           {generationId})
                    .toString();
            if (error.isEmpty() &&
                !db::run(QStringLiteral("UPDATE rao_generations SET status = 'completed', "
                                        "file_name = ?, file_path = ?, error = NULL, "
                                        "generated_at = ? WHERE id = ?"),
                         {fileName, relative, db::nowMs(), generationId})) {
                error = QStringLiteral("the finished report could not be recorded");
                QFile::remove(input.path);
            }
            if (error.isEmpty()) {
                // A report made again replaces the earlier file, which nothing refers to now.
                if (!previous.isEmpty() && previous != relative) {
                    const QString old = resolveMediaPath(previous);
                    if (!old.isEmpty())
                        QFile::remove(old);
                }
                db::run(
                    QStringLiteral(
                        "INSERT INTO notifications (user_id, type, title, body, created_at) VALUES "
                        "(?, 'rao', ?, ?, ?)"),
                    {userId, QStringLiteral("Документ РАО готов"),
                     QStringLiteral(
                         "Отчёт за %1, квартал %2 можно скачать в разделе «Документы РАО».")
                         .arg(input.year)
                         .arg(input.quarter),
                     db::nowMs()});
            } else {
                std::fprintf(stderr, "RAO report %lld failed: %s\n", generationId,
                             qPrintable(error));
                db::run(QStringLiteral(
                            "UPDATE rao_generations SET status = 'failed', error = ? WHERE id = ?"),
                        {error, generationId});
            }
        });
    watcher->setFuture(QtConcurrent::run(writeRaoReport, input));
}

void ServiceApi::registerLicenceRoutes() {
    userRoute(
        "POST", QStringLiteral("/v1/license/export/bundle"), 302,
        [this](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            const QJsonValue idsValue = body->value(QStringLiteral("ids"));
            if (!idsValue.isArray() || idsValue.toArray().isEmpty() ||
                idsValue.toArray().size() > 500)
                return typeError(QStringLiteral("ids"),
                                 QStringLiteral("list of 1 to 500 integers"));
            QList<int> ids;
            for (const QJsonValue &v : idsValue.toArray()) {
                qint64 id = 0;
                if (!asInt(v, &id))
                    return typeError(QStringLiteral("ids"),
                                     QStringLiteral("list of 1 to 500 integers"));
                if (!m_catalogue.track(int(id)))
                    return HttpResponse::text(404, QStringLiteral("No such track: %1").arg(id));
                if (!ids.contains(int(id)))
                    ids.append(int(id));
            }
            QVariant setId(QMetaType(QMetaType::LongLong));
            const QJsonValue setValue = body->value(QStringLiteral("set_id"));
            if (!setValue.isUndefined() && !setValue.isNull()) {
                qint64 id = 0;
                if (!asInt(setValue, &id))
                    return typeError(QStringLiteral("set_id"), QStringLiteral("integer"));
                if (db::scalar(
                        QStringLiteral("SELECT COUNT(*) FROM sets WHERE id = ? AND user_id = ?"),
                        {id, a.userId})
                        .toInt() == 0)
                    return HttpResponse::text(404, QStringLiteral("No such set"));
                setId = id;
            }
            QSqlQuery u;
            QString licensee = a.login, email;
            if (db::exec(u, QStringLiteral("SELECT name, last_name, email FROM users WHERE id = ?"),
                         {a.userId}) &&
                u.next()) {
                const QString full =
                    QString(u.value(0).toString() + u' ' + u.value(1).toString()).trimmed();
                if (!full.isEmpty())
                    licensee = full;
                email = u.value(2).toString();
            }
            const qint64 now = db::nowMs();
            QList<LicenceEntry> entries;
            // The licence exists only if its record does: the bundle is built inside the
            // transaction that stores the exports and is answered only after its commit.
            db::transaction();
            for (int id : ids) {
                const CatalogueTrack *t = m_catalogue.track(id);
                LicenceEntry e;
                e.trackId = id;
                e.title = t->title;
                e.library = m_catalogue.libraryTitle(t->libraryId);
                e.durationMs = t->json.value(QStringLiteral("duration")).toInteger();
                e.licensee = licensee;
                e.login = a.login;
                e.email = email;
                e.issuedAt = db::isoTime(now);
                e.exportId = db::insert(QStringLiteral("INSERT INTO licence_exports (user_id, "
                                                       "track_id, set_id, at) VALUES (?, ?, ?, ?)"),
                                        {a.userId, id, setId, now});
                if (e.exportId < 0) {
                    db::rollback();
                    return storageFailure();
                }
                entries.append(e);
            }
            QString zipError;
            const QByteArray zip = buildLicenceBundle(entries, &zipError);
            if (zip.isEmpty()) {
                db::rollback();
                std::fprintf(stderr, "licence bundle failed: %s\n", qPrintable(zipError));
                return HttpResponse::text(500, QStringLiteral("Licence bundle could not be built"));
            }
            if (!db::commit())
                return storageFailure();
            return HttpResponse::bytes(zip, "application/zip")
                .header("Content-Disposition", "attachment; filename=\"license_bundle.zip\"");
        });

    userRoute("GET", QStringLiteral("/v1/license/generations"), 403,
              [this](const HttpRequest &, const QStringList &, const Auth &a) {
                  QJsonArray out;
                  QSqlQuery q;
                  if (db::exec(q,
                               QStringLiteral("SELECT id FROM rao_generations WHERE user_id = ? "
                                              "ORDER BY year DESC, quarter "
                                              "DESC, created_at DESC"),
                               {a.userId}))
                      while (q.next())
                          out.append(generationJson(q.value(0).toLongLong()));
                  return HttpResponse::json(out);
              });
    userRoute(
        "POST", QStringLiteral("/v1/license/generations/trigger"), 403,
        [this](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            qint64 year = 0, quarter = 0;
            if (!asInt(body->value(QStringLiteral("year")), &year) || year < 2000 || year > 2100)
                return typeError(QStringLiteral("year"),
                                 QStringLiteral("integer from 2000 to 2100"));
            if (!asInt(body->value(QStringLiteral("quarter")), &quarter) || quarter < 1 ||
                quarter > 4)
                return typeError(QStringLiteral("quarter"), QStringLiteral("integer from 1 to 4"));
            QSqlQuery q;
            qint64 id = 0;
            if (db::exec(
                    q,
                    QStringLiteral(
                        "SELECT id, status FROM rao_generations WHERE user_id = ? AND year = ? "
                        "AND quarter = ?"),
                    {a.userId, year, quarter}) &&
                q.next()) {
                id = q.value(0).toLongLong();
                // A second trigger refreshes the quarter's report, unless one is being made.
                if (q.value(1).toString() == u"pending")
                    return HttpResponse::json(generationJson(id));
                if (!db::run(QStringLiteral("UPDATE rao_generations SET status = 'pending', "
                                            "generated_at = NULL, error = NULL WHERE id = ?"),
                             {id}))
                    return storageFailure();
            } else {
                id = db::insert(
                    QStringLiteral("INSERT INTO rao_generations (user_id, year, quarter, status, "
                                   "created_at) VALUES (?, ?, ?, 'pending', ?)"),
                    {a.userId, year, quarter, db::nowMs()});
                if (id < 0)
                    return storageFailure();
            }
            const QJsonObject answer = generationJson(id);
            startRaoJob(id);
            return HttpResponse::json(answer);
        });
    userRoute(
        "GET", QStringLiteral("/v1/license/generations/<int>/download"), 403,
        [this](const HttpRequest &, const QStringList &p, const Auth &a) {
            QSqlQuery q;
            if (!db::exec(
                    q,
                    QStringLiteral(
                        "SELECT status, file_name, file_path FROM rao_generations WHERE id = ? "
                        "AND user_id = ?"),
                    {p[0].toInt(), a.userId}) ||
                !q.next() || q.value(0).toString() != u"completed")
                return HttpResponse::text(404, QStringLiteral("No finished report with this id"));
            const QString path = resolveMediaPath(q.value(2).toString());
            QFile f(path);
            if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
                return HttpResponse::text(404, QStringLiteral("Report file missing"));
            return HttpResponse::bytes(
                       f.readAll(),
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
                .header("Content-Disposition",
                        "attachment; filename=\"" + q.value(1).toString().toUtf8() + '"');
        });
}

// ---- profile and error reports -------------------------------------------------------

void ServiceApi::registerProfileRoutes() {
    userRoute("GET", QStringLiteral("/v1/profile"), 403,
              [](const HttpRequest &, const QStringList &, const Auth &a) {
                  QSqlQuery q;
                  if (!db::exec(q,
                                QStringLiteral(
                                    "SELECT name, email, last_name, phone FROM users WHERE id = ?"),
                                {a.userId}) ||
                      !q.next())
                      return refuse(403);
                  return HttpResponse::json(
                      QJsonObject{{QStringLiteral("name"), q.value(0).toString()},
                                  {QStringLiteral("email"), q.value(1).toString()},
                                  {QStringLiteral("last_name"), q.value(2).toString()},
                                  {QStringLiteral("phone"), q.value(3).toString()}});
              });
    userRoute(
        "PUT", QStringLiteral("/v1/profile/update"), 302,
        [](const HttpRequest &r, const QStringList &, const Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            QStringList values;
            for (const QString &key : {QStringLiteral("name"), QStringLiteral("last_name"),
                                       QStringLiteral("email"), QStringLiteral("phone")}) {
                const QJsonValue v = body->value(key);
                if (!v.isString() || v.toString().size() > 254)
                    return typeError(key, QStringLiteral("text of at most 254 characters"));
                values.append(v.toString().trimmed());
            }
            if (!values[2].isEmpty() && !emailPattern().match(values[2]).hasMatch())
                return HttpResponse::text(400, QStringLiteral("Указан неверный адрес почты"));
            const QString phone =
                db::scalar(QStringLiteral("SELECT phone FROM users WHERE id = ?"), {a.userId})
                    .toString();
            // A phone becomes part of the profile only through the confirmation; it may be cleared.
            if (!values[3].isEmpty() && values[3] != phone)
                return HttpResponse::text(
                    400, QStringLiteral("Телефон меняется только через верификацию"));
            if (!values[2].isEmpty() &&
                db::scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE email = ? AND id <> ?"),
                           {values[2], a.userId})
                        .toInt() > 0)
                return HttpResponse::text(
                    409, QStringLiteral("Пользователь с такой почтой уже существует"));
            if (!db::run(QStringLiteral("UPDATE users SET name = ?, last_name = ?, email = ?, "
                                        "phone = ? WHERE id = ?"),
                         {values[0], values[1],
                          values[2].isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                              : QVariant(values[2]),
                          values[3], a.userId}))
                return storageFailure();
            return HttpResponse::text(200, QStringLiteral("success"));
        });

    m_http.route(
        "POST", QStringLiteral("/v1/client-error/report"),
        [this](const HttpRequest &r, const QStringList &) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            for (const QString &key : {QStringLiteral("platform"), QStringLiteral("app_version"),
                                       QStringLiteral("message"), QStringLiteral("stack_trace")})
                if (!body->value(key).isString())
                    return typeError(key, QStringLiteral("text"));
            if (!body->value(QStringLiteral("fatal")).isBool())
                return typeError(QStringLiteral("fatal"), QStringLiteral("boolean"));
            if (!m_errorReportLimiter.allow(r.peer))
                return tooManyRequests(60);
            HttpResponse out;
            storeClientError(r, *body, &out);
            return out;
        });
}

void ServiceApi::storeClientError(const HttpRequest &r, const QJsonObject &body,
                                  HttpResponse *out) {
    const Auth auth = authenticate(r);
    QStringList texts;
    qint64 size = 0;
    for (const QString &key : {QStringLiteral("platform"), QStringLiteral("app_version"),
                               QStringLiteral("message"), QStringLiteral("stack_trace")}) {
        texts.append(body.value(key).toString());
        size += texts.last().size();
    }
    const qint64 cap = m_options.limits.errorReportBytes;
    if (cap > 0 && size > cap) {
        *out = HttpResponse::text(413, QStringLiteral("Report too large"));
        return;
    }
    if (!db::run(QStringLiteral("INSERT INTO client_errors (user_id, platform, app_version, "
                                "message, stack_trace, fatal, received_at, size) VALUES (?, ?, ?, "
                                "?, ?, ?, ?, ?)"),
                 {auth.state == SessionState::Valid ? QVariant(auth.userId)
                                                    : QVariant(QMetaType(QMetaType::LongLong)),
                  texts[0], texts[1], texts[2], texts[3],
                  body.value(QStringLiteral("fatal")).toBool() ? 1 : 0, db::nowMs(), size})) {
        *out = storageFailure();
        return;
    }
    m_errorReportBytes += size;
    if (cap > 0 && m_errorReportBytes > cap) {
        // The oldest reports go first until the newest ones fit under the cap together.
        db::run(QStringLiteral("DELETE FROM client_errors WHERE id <= (SELECT id FROM (SELECT id, "
                               "SUM(size) OVER (ORDER BY id DESC) AS total FROM client_errors) "
                               "WHERE total > ? ORDER BY id DESC LIMIT 1)"),
                {cap});
        m_errorReportBytes =
            db::scalar(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM client_errors"))
                .toLongLong();
    }
    *out = HttpResponse::text(200, QStringLiteral("stored"));
}

// ---- notifications and the event stream ----------------------------------------------

void ServiceApi::registerNotificationRoutes() {
    userRoute(
        "GET", QStringLiteral("/v1/notifications/pending"), 403,
        [](const HttpRequest &, const QStringList &, const Auth &a) {
            QJsonArray out;
            QSqlQuery q;
            if (db::exec(
                    q,
                    QStringLiteral(
                        "SELECT id, type, title, body FROM notifications WHERE user_id = ? AND "
                        "dismissed_at IS NULL ORDER BY id"),
                    {a.userId}))
                while (q.next())
                    out.append(QJsonObject{
                        {QStringLiteral("id"), q.value(0).toLongLong()},
                        {QStringLiteral("type"), q.value(1).isNull()
                                                     ? QJsonValue(QJsonValue::Null)
                                                     : QJsonValue(q.value(1).toString())},
                        {QStringLiteral("title"), q.value(2).isNull()
                                                      ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(q.value(2).toString())},
                        {QStringLiteral("body"), q.value(3).isNull()
                                                     ? QJsonValue(QJsonValue::Null)
                                                     : QJsonValue(q.value(3).toString())}});
            return HttpResponse::json(out);
        });
    userRoute("POST", QStringLiteral("/v1/notifications/<int>/dismiss"), 403,
              [](const HttpRequest &, const QStringList &p, const Auth &a) {
                  QSqlQuery q;
                  if (!db::exec(q,
                                QStringLiteral("UPDATE notifications SET dismissed_at = ? WHERE id "
                                               "= ? AND user_id = ? AND "
                                               "dismissed_at IS NULL"),
                                {db::nowMs(), p[0].toLongLong(), a.userId}))
                      return storageFailure();
                  if (q.numRowsAffected() == 0)
                      return HttpResponse::text(404,
                                                QStringLiteral("No such pending notification"));
                  return HttpResponse::text(200, QStringLiteral("success"));
              });
    // The "login" header names whose stream this is, but only the session cookie proves it.
    m_http.route("GET", QStringLiteral("/sse"), [this](const HttpRequest &r, const QStringList &) {
        const Auth auth = authenticate(r);
        const QString login = QString::fromUtf8(r.header("login"));
        if (auth.state != SessionState::Valid ||
            (!login.isEmpty() && login.compare(auth.login, Qt::CaseInsensitive) != 0))
            return HttpResponse::text(403, QStringLiteral("Session not accepted"));
        if (!streamAllowed(auth.userId))
            return tooManyRequests(60);
        HttpResponse resp;
        resp.header("Content-Type", "text/event-stream; charset=utf-8");
        const qint64 userId = auth.userId;
        resp.takeOver = [this, userId](QTcpSocket *socket) { openEventStream(socket, userId); };
        return resp;
    });
}

bool ServiceApi::streamAllowed(qint64 userId) const {
    const int cap = m_options.limits.streamsPerUser;
    return cap <= 0 || m_streamsPerUser.value(userId) < cap;
}

void ServiceApi::streamOpened(qint64 userId, QObject *stream) {
    ++m_streamsPerUser[userId];
    connect(stream, &QObject::destroyed, this, [this, userId] {
        auto it = m_streamsPerUser.find(userId);
        if (it != m_streamsPerUser.end() && --it.value() <= 0)
            m_streamsPerUser.erase(it);
    });
}

void ServiceApi::openEventStream(QTcpSocket *socket, qint64 userId) {
    socket->write(": connected\n\n");
    streamOpened(userId, socket);
    m_eventStreams.insert(userId, QPointer<QTcpSocket>(socket));
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        for (auto it = m_eventStreams.begin(); it != m_eventStreams.end();) {
            if (!it.value() || it.value() == socket)
                it = m_eventStreams.erase(it);
            else
                ++it;
        }
    });
}

void ServiceApi::sendKeepAlive() {
    for (const QPointer<QTcpSocket> &s : std::as_const(m_eventStreams))
        if (s && s->state() == QAbstractSocket::ConnectedState)
            s->write(": keep-alive\n\n");
}

void ServiceApi::poll() {
    QSqlQuery q;
    if (db::exec(q,
                 QStringLiteral("SELECT id, user_id, type, title, body FROM notifications WHERE id "
                                "> ? ORDER BY id"),
                 {m_lastNotificationId})) {
        while (q.next()) {
            m_lastNotificationId = q.value(0).toLongLong();
            const QJsonObject event{{QStringLiteral("id"), m_lastNotificationId},
                                    {QStringLiteral("type"), q.value(2).toString()},
                                    {QStringLiteral("title"), q.value(3).toString()},
                                    {QStringLiteral("body"), q.value(4).toString()}};
            const QByteArray frame =
                "event: message\ndata: " + QJsonDocument(event).toJson(QJsonDocument::Compact) +
                "\n\n";
            const auto streams = m_eventStreams.values(q.value(1).toLongLong());
            for (const QPointer<QTcpSocket> &s : streams)
                if (s && s->state() == QAbstractSocket::ConnectedState)
                    s->write(frame);
        }
    }
    const QString revision = db::meta(QStringLiteral("catalogue_rev"));
    if (revision != m_catalogueRevision) {
        m_catalogueRevision = revision;
        m_catalogue.load();
    }
}

// ---- phone confirmation --------------------------------------------------------------

void ServiceApi::acceptWebSockets() {
    while (m_http.webSockets()->hasPendingConnections()) {
        std::unique_ptr<QWebSocket> ws(m_http.webSockets()->nextPendingConnection());
        if (!ws)
            continue;
        if (ws->requestUrl().path() != u"/0/user/phone-confirm") {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            ws.release()->deleteLater();
            continue;
        }
        QByteArray cookie;
        for (const QByteArray &part : ws->request().rawHeader("Cookie").split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(QByteArray(kCookieName + '=')))
                cookie = p.mid(kCookieName.size() + 1);
        }
        const Auth owner = authenticate(cookie);
        if (owner.state == SessionState::Valid && !streamAllowed(owner.userId)) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("too many connections"));
            ws.release()->deleteLater();
            continue;
        }
        auto resolver = [this, cookie]() -> std::optional<PhoneConfirmChannel::SessionUser> {
            const Auth auth = authenticate(cookie);
            if (auth.state != SessionState::Valid)
                return std::nullopt;
            return PhoneConfirmChannel::SessionUser{auth.userId, auth.login};
        };
        PhoneConfirmChannel::Limits limits;
        limits.perNumber = m_options.limits.pinPerNumber;
        limits.perAccount = m_options.limits.pinPerAccount;
        auto *channel = new PhoneConfirmChannel(std::move(ws), resolver, limits, this);
        if (owner.state == SessionState::Valid)
            streamOpened(owner.userId, channel);
    }
}

// ---- engine download -----------------------------------------------------------------

void ServiceApi::registerEngineRoutes() {
    userRoute(
        "GET", QStringLiteral("/v1/stems/engine"), 403,
        [this](const HttpRequest &r, const QStringList &, const Auth &) {
            static const QRegularExpression platformPattern(
                QStringLiteral("^[a-z0-9][a-z0-9_.-]{0,31}$"));
            const QString platform = r.query.queryItemValue(QStringLiteral("platform"));
            if (!platformPattern.match(platform).hasMatch() ||
                platform.contains(QStringLiteral("..")))
                return HttpResponse::text(400,
                                          QStringLiteral("`platform`: expected a platform name"));
            if (m_options.engineDir.isEmpty())
                return HttpResponse::text(404, QStringLiteral("No engine build is configured"));
            QString path;
            for (const QString &name : {QStringLiteral("korvalune-audio-engine-stems.exe"),
                                        QStringLiteral("korvalune-audio-engine-stems")}) {
                const QFileInfo info(QDir(m_options.engineDir).filePath(platform + u'/' + name));
                if (info.isFile()) {
                    path = info.absoluteFilePath();
                    break;
                }
            }
            if (path.isEmpty())
                return HttpResponse::text(404, QStringLiteral("No engine build for this platform"));
            if (m_options.engineKeyPath.isEmpty())
                return HttpResponse::text(
                    503, QStringLiteral("The engine signing key is not configured"));
            const QFileInfo info(path);
            if (m_engineSignature.path != path || m_engineSignature.size != info.size() ||
                m_engineSignature.modified != info.lastModified().toMSecsSinceEpoch()) {
                QFile f(path);
                QString error;
                const QByteArray signature =
                    f.open(QIODevice::ReadOnly)
                        ? crypto::ed25519Sign(m_options.engineKeyPath, f.readAll(), &error)
                        : QByteArray();
                if (signature.isEmpty()) {
                    std::fprintf(stderr, "engine signing failed: %s\n", qPrintable(error));
                    return HttpResponse::text(
                        503, QStringLiteral("The engine file could not be signed"));
                }
                m_engineSignature = {path, info.size(), info.lastModified().toMSecsSinceEpoch(),
                                     signature};
            }
            HttpResponse resp;
            resp.filePath = path;
            resp.fileLength = info.size();
            resp.header("Content-Type", "application/octet-stream");
            resp.header("Content-Disposition",
                        "attachment; filename=\"" + info.fileName().toUtf8() + '"');
            resp.header("X-Engine-Signature", m_engineSignature.signature.toBase64());
            resp.header("X-Engine-Signature-Algorithm", "ed25519");
            return resp;
        });
}

// ---- test mode -----------------------------------------------------------------------

void ServiceApi::registerTestRoutes() {
    // Makes every write fail as on a full disk ({"full": true}) or work again.
    m_http.route("POST", QStringLiteral("/__test/storage"),
                 [](const HttpRequest &r, const QStringList &) {
                     HttpResponse error;
                     const std::optional<QJsonObject> body = parseObject(r.body, &error);
                     if (!body)
                         return error;
                     db::setSimulatedFull(body->value(QStringLiteral("full")).toBool());
                     return HttpResponse::text(200, QStringLiteral("set"));
                 });
    m_http.route(
        "GET", QStringLiteral("/__test/outbox"), [](const HttpRequest &, const QStringList &) {
            QJsonArray out;
            QSqlQuery q;
            if (db::exec(q, QStringLiteral("SELECT channel, recipient, purpose, code, created_at "
                                           "FROM outbox ORDER BY id")))
                while (q.next())
                    out.append(QJsonObject{
                        {QStringLiteral("channel"), q.value(0).toString()},
                        {QStringLiteral("recipient"), q.value(1).toString()},
                        {QStringLiteral("purpose"), q.value(2).toString()},
                        {QStringLiteral("code"), q.value(3).toString()},
                        {QStringLiteral("created_at"), db::isoTime(q.value(4).toLongLong())}});
            return HttpResponse::json(out);
        });
    m_http.route("POST", QStringLiteral("/__test/sessions/expire"),
                 [](const HttpRequest &r, const QStringList &) {
                     HttpResponse error;
                     const std::optional<QJsonObject> body = parseObject(r.body, &error);
                     if (!body)
                         return error;
                     const std::optional<qint64> user =
                         db::userIdByLogin(body->value(QStringLiteral("login")).toString());
                     if (!user)
                         return HttpResponse::text(404, QStringLiteral("No such user"));
                     db::run(QStringLiteral("UPDATE sessions SET expires_at = ? WHERE user_id = ?"),
                             {db::nowMs() - 1, *user});
                     return HttpResponse::text(200, QStringLiteral("expired"));
                 });
    m_http.route(
        "POST", QStringLiteral("/__test/notify"), [](const HttpRequest &r, const QStringList &) {
            HttpResponse error;
            const std::optional<QJsonObject> body = parseObject(r.body, &error);
            if (!body)
                return error;
            const std::optional<qint64> user =
                db::userIdByLogin(body->value(QStringLiteral("login")).toString());
            if (!user)
                return HttpResponse::text(404, QStringLiteral("No such user"));
            const qint64 id = db::insert(
                QStringLiteral("INSERT INTO notifications (user_id, type, title, body, created_at) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {*user, body->value(QStringLiteral("type")).toString(QStringLiteral("info")),
                 body->value(QStringLiteral("title")).toString(),
                 body->value(QStringLiteral("body")).toString(), db::nowMs()});
            return HttpResponse::json(QJsonObject{{QStringLiteral("id"), id}}, 201);
        });
    m_http.route(
        "GET", QStringLiteral("/__test/client-errors"),
        [](const HttpRequest &, const QStringList &) {
            QJsonArray out;
            QSqlQuery q;
            if (db::exec(q, QStringLiteral("SELECT platform, app_version, message, stack_trace, "
                                           "fatal FROM client_errors ORDER BY id")))
                while (q.next())
                    out.append(QJsonObject{{QStringLiteral("platform"), q.value(0).toString()},
                                           {QStringLiteral("app_version"), q.value(1).toString()},
                                           {QStringLiteral("message"), q.value(2).toString()},
                                           {QStringLiteral("stack_trace"), q.value(3).toString()},
                                           {QStringLiteral("fatal"), q.value(4).toBool()}});
            return HttpResponse::json(out);
        });
}
