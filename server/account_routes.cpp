/*
 * Answers the account requests: languages, login, signup, password change, password recovery and
 * the phone confirmation socket. The constructor registers the handlers; those that need a
 * password hash finish checking their input first, then give the work to afterHashing(), which
 * runs it on a thread pool and completes the answer afterwards. Wrong passwords and codes are
 * counted in the store through GuessCount, beside the request limiters keyed by client group.
 * Recovery is a fixed sequence on one token: a POST issues it, a second POST with the code marks
 * it verified, and a PUT sets the new password.
 */
#include "account_routes.h"

#include "client_address.h"
#include "crypto_util.h"
#include "phone_confirm_channel.h"
#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>
#include <QtConcurrent>

#include <cstdio>

namespace {

// Also the window in which wrong codes from one address are counted, so those tries age out on the
// same scale as the code itself.
constexpr qint64 kRecoveryLifetimeMs = 30 * 60 * 1000;
// Applied twice: to the tries of one token, and to the wrong codes one address gave for one
// account under whatever tokens.
constexpr int kMaxRecoveryAttempts = 5;
// Eight digits: with the per-account limit a guesser's chance stays below one in ten million
// a day, and the code is still easy to type from an e-mail.
constexpr int kRecoveryCodeDigits = 8;
constexpr qint64 kHourMs = 3600ll * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

// The first character must be a letter and the last a letter or digit: "a.b" matches, "1ab" and
// "ab-" do not. The pattern alone accepts a single letter; the signup handler adds the minimum of
// three.
const QRegularExpression &signupLoginPattern() {
    static const QRegularExpression re(
        QStringLiteral("^(?=.*[A-Za-z0-9]$)[A-Za-z][A-Za-z\\d._-]{0,19}$"));
    return re;
}
// Needs a digit and a lower-case Latin letter among 8 to 24 characters: "abcdefg1" matches,
// "ABCDEFG1" does not. Signup tests the whole password with it, and passwordSplits() uses it to
// find where a new password can begin.
const QRegularExpression &passwordPattern() {
    static const QRegularExpression re(QStringLiteral("^(?=.*[0-9])(?=.*[a-z]).{8,24}$"));
    return re;
}

HttpResponse malformed() {
    return HttpResponse::text(400, QStringLiteral("Неверный формат запроса"));
}

HttpResponse passwordRules() {
    return HttpResponse::text(
        400,
        QStringLiteral("Пароль должен содержать от 8 до 24 символов, латинские буквы и цифры"));
}

// Unknown, expired and not yet verified tokens share this answer, so a client cannot tell from it
// which case it hit.
HttpResponse recoveryInvalid() {
    return HttpResponse::text(404, QStringLiteral("Код восстановления недействителен"));
}

// Wrong answers for one account (passwords, codes) are counted for the account and for the
// account and the address they came from. Past the account's limit, only addresses that gave
// wrong answers are refused: a stranger's guessing slows the stranger, never the owner.
struct GuessCount {
    // Names the counter in the store; the per-address rows go under the same name with "-pair"
    // added. Two GuessCount values with one kind therefore read the same rows, even if their
    // windows differ.
    QString kind;
    qint64 windowMs = kHourMs;
    // Zero or less turns refused() off, while record() still counts.
    int perAccount = 0;

    static QString account(qint64 userId) { return QString::number(userId); }
    // User 42 gives "42/" followed by the address. The id is a plain number, so the first slash
    // always ends it and two accounts cannot share a key.
    static QString pair(qint64 userId, const QString &address) {
        return account(userId) + u'/' + address;
    }
    // The window slides with `now`, so old wrong answers drop out one by one rather than all at a
    // fixed reset.
    int byAddress(qint64 userId, const QString &address, qint64 now) const {
        return store::attemptsSince(kind + QStringLiteral("-pair"), pair(userId, address),
                                    now - windowMs);
    }
    // Both conditions must hold. With perAccount at 10 and twelve wrong answers on the account, an
    // address with one of them in the window is refused, and an address with none still gets its
    // try.
    bool refused(qint64 userId, const QString &address, qint64 now) const {
        return perAccount > 0 && byAddress(userId, address, now) > 0 &&
               store::attemptsSince(kind, account(userId), now - windowMs) >= perAccount;
    }
    // False when the count could not be kept; the caller then fails closed.
    bool record(qint64 userId, const QString &address) const {
        // Succeeds only when both rows are written, since refused() needs both counts. If the
        // account row fails, the pair row is not attempted.
        return store::recordAttempt(kind, account(userId)) &&
               store::recordAttempt(kind + QStringLiteral("-pair"), pair(userId, address));
    }
};

// Where the current password may end in "old:new": the colons after which a valid new
// password follows. Both passwords may hold ":" and travel unescaped, so more than one can
// fit; only the first and the last are tried, so a body full of colons costs two hashes at
// most (the common cases: a colon in neither password, in the new one only, in the old one
// only).
QList<qsizetype> passwordSplits(const QString &body, const QRegularExpression &newPassword) {
    // In "a:b:newpass1" the colon at 1 leaves "b:newpass1" and the one at 3 leaves "newpass1";
    // both are valid new passwords, so the result is {1, 3}. A colon at 0 is skipped because the
    // old password would be empty.
    QList<qsizetype> fits;
    for (qsizetype i = body.indexOf(u':'); i >= 0; i = body.indexOf(u':', i + 1))
        if (i > 0 && newPassword.match(body.mid(i + 1)).hasMatch())
            fits.append(i);
    if (fits.size() > 2)
        fits = {fits.first(), fits.last()};
    return fits;
}

} // namespace

// The registered handlers keep `this` or references into the context, so both must outlive the
// routes that call them.
AccountRoutes::AccountRoutes(ServiceContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_loginLimiter(context.options.limits.loginPerMinute, 60 * 1000)
    , m_signupLimiter(context.options.limits.signupPerHour, kHourMs)
    , m_passwordChangeLimiter(context.options.limits.passwordChangePerHour, kHourMs) {
    // One core stays free for the event loop, so a burst of logins cannot slow other answers.
    m_hashPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    // acceptWebSockets() compares against the same path, so the two strings must change together.
    m_context.http.addWebSocketPath(QStringLiteral("/0/user/phone-confirm"));
    connect(m_context.http.webSockets(), &QWebSocketServer::newConnection, this,
            &AccountRoutes::acceptWebSockets);
    addLoginRoutes();
    addRecoveryRoutes();
}

// Runs `work` on the hash pool and passes its result to `then`, which builds the answer. `work`
// executes on another thread, so it should use only values it captured; the callers here copy in
// strings and hashes and leave the store and the sessions to `then`.
template <typename T>
HttpResponse AccountRoutes::afterHashing(std::function<T()> work,
                                         std::function<HttpResponse(T)> then) {
    const int queue = m_context.options.limits.hashQueue;
    // The count covers running hashes as well as queued ones. With a limit of 8, a ninth request
    // gets 503 until one of the eight finishes; a limit of zero or less turns the check off.
    if (queue > 0 && m_hashesWaiting >= queue)
        return HttpResponse::text(503, QStringLiteral("Service busy, try again"))
            .header("Retry-After", "1");
    // Raised here, before the deferred part starts, and lowered when the watcher finishes. Each
    // response returned from here therefore needs its deferred function run exactly once, or the
    // count drifts.
    ++m_hashesWaiting;
    HttpResponse r;
    r.deferred = [this, work = std::move(work),
                  then = std::move(then)](std::function<void(HttpResponse)> done) {
        auto *watcher = new QFutureWatcher<T>(this);
        // The watcher reports through the event loop of the thread it was created on, so the
        // counter and `then` are used there and not on a pool thread. It is connected before
        // setFuture() so that a quick result cannot be missed.
        connect(watcher, &QFutureWatcher<T>::finished, this, [this, watcher, then, done] {
            --m_hashesWaiting;
            // Deletion has to be deferred: this runs inside the watcher's own signal, and its
            // result is still read on the next line.
            watcher->deleteLater();
            done(then(watcher->result()));
        });
        watcher->setFuture(QtConcurrent::run(&m_hashPool, work));
    };
    return r;
}

void AccountRoutes::addLoginRoutes() {
    SessionGate &sessions = m_context.sessions;
    m_context.routes.add(
        "GET", QStringLiteral("/v1/lang"), [&sessions](const HttpRequest &r, const QStringList &) {
            const SessionGate::Auth auth = sessions.authenticate(r);
            if (auth.state == SessionGate::State::Expired)
                return HttpResponse::text(401, QStringLiteral("Session expired"));
            if (!auth.valid())
                return HttpResponse::text(403, QStringLiteral("Session not accepted"));
            QJsonArray langs;
            for (const auto &[id, title] : store::languages())
                langs.append(
                    QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}});
            return HttpResponse::json(langs);
        });

    m_context.routes.add(
        "POST", QStringLiteral("/0/user/login"), [this](const HttpRequest &r, const QStringList &) {
            // Comes before the body is decoded, so malformed requests are held to the limit too.
            if (!m_loginLimiter.allow(clientGroup(r.peer)))
                return replies::tooManyRequests(60);
            const std::optional<QString> text = readers::base64Text(r.body);
            // The first colon ends the login, so the password may hold more of them: "anna:p:q"
            // gives "anna" and "p:q". The test below rejects undecodable text and a missing colon
            // (both -1) and an empty login (0).
            const qsizetype colon = text ? text->indexOf(u':') : -1;
            if (colon <= 0)
                return malformed();
            const QString login = text->left(colon);
            const QString password = text->mid(colon + 1);
            // An unknown login becomes empty credentials; the code below tells the two apart by
            // userId > 0.
            const store::Credentials stored =
                store::credentialsByLogin(login).value_or(store::Credentials{});
            const QString address = clientGroup(r.peer).toString();
            const GuessCount guesses{QStringLiteral("login"), kHourMs,
                                     m_context.options.limits.loginFailuresPerAccount};
            // Tested before the hash, so a refused address costs no pool time. Unknown logins have
            // no account to count against and are held back by the request limiter alone.
            if (stored.userId > 0 && guesses.refused(stored.userId, address, db::nowMs()))
                return replies::tooManyRequests(3600);
            // An unknown login costs the same hash as a known one, so timing tells nothing.
            return afterHashing<bool>(
                [password, stored] {
                    // The comma expression makes a hash, drops it and yields false.
                    return stored.userId > 0 ? crypto::verifyPassword(password, stored.hash)
                                             : (crypto::hashPassword(password), false);
                },
                [this, stored, guesses, address](bool ok) {
                    // A wrong password that cannot be counted is answered as a storage failure
                    // instead of 401, so guessing does not go on uncounted while the store is
                    // failing.
                    if (!ok && stored.userId > 0 && !guesses.record(stored.userId, address))
                        return replies::storageFailure();
                    if (!ok)
                        return HttpResponse::text(401, QStringLiteral("Неверный логин или пароль"));
                    const QString session = m_context.sessions.open(stored.userId);
                    if (session.isEmpty())
                        return replies::storageFailure();
                    HttpResponse resp =
                        HttpResponse::json(QJsonObject{{QStringLiteral("login"), stored.login}});
                    // Max-Age is taken from the session lifetime, so the browser is told to keep
                    // the cookie for as long as a new session lasts.
                    resp.header("Set-Cookie",
                                SessionGate::cookieName() + '=' + session.toLatin1() +
                                    "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
                                    QByteArray::number(m_context.sessions.ttlSeconds()));
                    return resp;
                });
        });

    m_context.routes.add(
        "POST", QStringLiteral("/0/user/signup"),
        [this](const HttpRequest &r, const QStringList &) {
            if (!m_signupLimiter.allow(clientGroup(r.peer)))
                return replies::tooManyRequests(600);
            const std::optional<QString> text = readers::base64Text(r.body);
            if (!text)
                return malformed();
            // The fields are login, e-mail, password and a 0 or 1 flag. Only the password may hold
            // colons, so it is put back together from everything between the second field and the
            // last: in "anna:mail:pa:ss1:1" there are five parts, mid(2, 2) takes "pa" and "ss1",
            // and the password is "pa:ss1".
            const QStringList parts = text->split(u':');
            if (parts.size() < 4)
                return malformed();
            store::NewUser user;
            user.login = parts.first();
            user.email = parts.at(1);
            user.password = parts.mid(2, parts.size() - 3).join(u':');
            const QString letters = parts.last();
            if (user.login.size() < 3 || !signupLoginPattern().match(user.login).hasMatch())
                return HttpResponse::text(
                    400, QStringLiteral("Логин может состоять только из латинских букв, "
                                        "цифр и '._-' и быть не короче 3 символов"));
            if (user.email.size() > 254 || !readers::emailPattern().match(user.email).hasMatch())
                return HttpResponse::text(400, QStringLiteral("Указан неверный адрес почты"));
            if (!passwordPattern().match(user.password).hasMatch())
                return passwordRules();
            // Anything but exactly "0" or "1" is refused rather than read as false.
            if (letters != u"0" && letters != u"1")
                return malformed();
            user.letters = letters == u"1";
            const QString password = user.password;
            return afterHashing<crypto::PasswordHash>(
                [password] { return crypto::hashPassword(password); },
                [user](crypto::PasswordHash hash) {
                    QString error;
                    bool storageFailed = false;
                    // The text in `error` goes to the client only for a refusal such as a
                    // conflict; when storageFailed is set, the general storage answer replaces it.
                    if (!store::createUser(user, &error, &hash, &storageFailed))
                        return storageFailed ? replies::storageFailure()
                                             : HttpResponse::text(409, error);
                    return HttpResponse::text(200, QStringLiteral("success"));
                });
        });

    m_context.routes.add(
        "POST", QStringLiteral("/0/user/password"),
        [this](const HttpRequest &r, const QStringList &) {
            if (!m_passwordChangeLimiter.allow(clientGroup(r.peer)))
                return replies::tooManyRequests(3600);
            const SessionGate::Auth auth = m_context.sessions.authenticate(r);
            if (!auth.valid())
                return HttpResponse::text(403, QStringLiteral("Сессия недействительна"));
            const QString address = clientGroup(r.peer).toString();
            const GuessCount guesses{QStringLiteral("password-change"), kHourMs,
                                     m_context.options.limits.passwordFailuresPerAccount};
            // Needs the account id, so it follows authentication, and it precedes the decoding and
            // hashing that a refused requester should not cause.
            if (guesses.refused(auth.userId, address, db::nowMs()))
                return replies::tooManyRequests(3600);
            const std::optional<QString> text = readers::base64Text(r.body);
            if (!text)
                return malformed();
            const std::optional<crypto::PasswordHash> stored = store::passwordHash(auth.userId);
            // The session was accepted but no hash could be read for its account; the client gets
            // the same answer as for an invalid session.
            if (!stored)
                return HttpResponse::text(403, QStringLiteral("Сессия недействительна"));
            const QString body = *text;
            const QList<qsizetype> splits = passwordSplits(body, passwordPattern());
            // No valid new password anywhere: nothing worth a hash.
            if (splits.isEmpty())
                return passwordRules();
            // Carries the result from the pool thread to the continuation. `hash` is filled only
            // when oldMatches is true, so oldMatches must be tested first.
            struct Change {
                bool oldMatches = false;
                crypto::PasswordHash hash;
            };
            return afterHashing<Change>(
                [body, splits, stored = *stored] {
                    Change c;
                    // For "a:b:newpass1" and the old password "a:b", the split at 1 checks "a" and
                    // fails, then the split at 3 checks "a:b" and matches, so "newpass1" is
                    // hashed. The new password is hashed only after a match.
                    for (const qsizetype i : splits) {
                        if (crypto::verifyPassword(body.left(i), stored)) {
                            c.oldMatches = true;
                            c.hash = crypto::hashPassword(body.mid(i + 1));
                            break;
                        }
                    }
                    return c;
                },
                [this, auth, guesses, address](Change c) {
                    if (!c.oldMatches) {
                        if (!guesses.record(auth.userId, address))
                            return replies::storageFailure();
                        return HttpResponse::text(403, QStringLiteral("Неверный старый пароль"));
                    }
                    if (!store::changePassword(auth.userId, c.hash, auth.sessionHash))
                        return replies::storageFailure();
                    // Runs only once the store has accepted the new hash; a failed change leaves
                    // the account's open streams alone.
                    m_context.streams.closeRevoked(auth.userId);
                    return HttpResponse::text(200, QStringLiteral("success"));
                });
        });
}

void AccountRoutes::addRecoveryRoutes() {
    const int perAddress = m_context.options.limits.recoveryPerHour;
    const int perAccount = m_context.options.limits.recoveryCodesPerAccount;
    // Both POST routes count under this name, so requests for a token and failed tries with one
    // draw on the same hourly allowance of an address.
    const QString byAddress = QStringLiteral("recovery-address");

    m_context.routes.add(
        "POST", QStringLiteral("/0/user/recovery"),
        [perAddress, byAddress](const HttpRequest &r, const QStringList &) {
            const QString address = clientGroup(r.peer).toString();
            if (perAddress > 0 &&
                store::attemptsSince(byAddress, address, db::nowMs() - kHourMs) >= perAddress)
                return replies::tooManyRequests(3600);
            // An attempt that cannot be counted is not made: the limits fail closed.
            if (!store::recordAttempt(byAddress, address))
                return replies::storageFailure();
            // The attempt is already recorded at this point, so empty, overlong and unknown
            // addresses use up the allowance as well.
            const std::optional<QString> text = readers::utf8Text(r.body);
            if (!text || text->trimmed().isEmpty() || text->size() > 254)
                return HttpResponse::text(400, QStringLiteral("Укажите адрес почты"));
            const QString email = text->trimmed();
            const std::optional<qint64> userId = store::userIdByEmail(email);
            if (!userId)
                return HttpResponse::text(404,
                                          QStringLiteral("Пользователь с такой почтой не найден"));
            // The client gets the token itself while the store gets only its SHA-256; the later
            // steps hash the token from the path to find the row.
            const QString token = crypto::randomHex(32);
            const QByteArray tokenHash = crypto::sha256(token.toLatin1());
            // One clock reading serves the live check, the new token and the expiry, so a code
            // cannot expire between those steps.
            const qint64 now = db::nowMs();
            const HttpResponse answer =
                HttpResponse::json(QJsonObject{{QStringLiteral("token"), token}});
            // One code per account while it lives: asking again gives one more token for the
            // same code and its expiry, and the tokens given before keep working, so a stranger
            // who knows the e-mail cannot take the owner's token away.
            const std::optional<bool> live = store::hasLiveRecovery(*userId, now);
            // No value means the lookup failed, which differs from false, no live code. Treating
            // it as false could start a second recovery beside a live one.
            if (!live)
                return replies::storageFailure();
            if (*live)
                return store::addRecoveryToken(*userId, tokenHash, now) ? answer
                                                                        : replies::storageFailure();
            const QString code = crypto::randomDigits(kRecoveryCodeDigits);
            if (!store::startRecovery(*userId, tokenHash, crypto::sha256(code.toUtf8()),
                                      now + kRecoveryLifetimeMs, email, code, now))
                return replies::storageFailure();
            std::printf("password recovery code for %s: %s\n", qPrintable(email), qPrintable(code));
            // Standard output is usually buffered in blocks when it is not a terminal, so the line
            // could otherwise stay unseen for a long time.
            std::fflush(stdout);
            return answer;
        });

    m_context.routes.add(
        "POST", QStringLiteral("/0/user/recovery/<str>"),
        [perAddress, perAccount, byAddress](const HttpRequest &r, const QStringList &p) {
            const QString address = clientGroup(r.peer).toString();
            const qint64 now = db::nowMs();
            // This only reads the count. An unknown or expired token and a wrong code add to it
            // further down; a correct code does not.
            if (perAddress > 0 &&
                store::attemptsSince(byAddress, address, now - kHourMs) >= perAddress)
                return replies::tooManyRequests(3600);
            const QByteArray hash = crypto::sha256(p.first().toUtf8());
            const std::optional<store::RecoveryToken> token = store::recoveryToken(hash);
            if (!token || token->expiresAt < now) {
                store::recordAttempt(byAddress, address);
                return recoveryInvalid();
            }
            // A code allows a few tries per token and per requester, however often the
            // requester asks for a new token; the account's daily count stops only the
            // requesters that gave wrong codes.
            const GuessCount guesses{QStringLiteral("recovery-code"), kDayMs, perAccount};
            // Used only through byAddress(). It shares its kind with `guesses`, so the rows
            // written by guesses.record() feed both: the daily account limit and this 30-minute
            // limit per address.
            const GuessCount codeTries{QStringLiteral("recovery-code"), kRecoveryLifetimeMs,
                                       kMaxRecoveryAttempts};
            // The first test stops one token after five tries, the second stops an address that
            // collects fresh tokens for the same account, and the third applies the account's
            // daily limit to addresses that already gave wrong codes.
            if (token->attempts >= kMaxRecoveryAttempts ||
                codeTries.byAddress(token->userId, address, now) >= kMaxRecoveryAttempts ||
                guesses.refused(token->userId, address, now))
                return replies::tooManyRequests(3600);
            // The try is counted before the code is compared, so a correct code uses one as well,
            // and no comparison happens when the count cannot be stored.
            if (!store::countRecoveryTry(hash))
                return replies::storageFailure();
            const QByteArray code = r.body.trimmed();
            // The stored code is a hash, so the trimmed input is hashed too; trimming lets a
            // trailing line break pass. The constant-time comparison does not show through timing
            // how many leading bytes agree.
            if (!crypto::constantTimeEquals(crypto::sha256(code), token->codeHash)) {
                if (!guesses.record(token->userId, address) ||
                    !store::recordAttempt(byAddress, address))
                    return replies::storageFailure();
                return HttpResponse::text(400, QStringLiteral("Неверный код"));
            }
            // The mark is set by token hash, and the PUT route requires it on the token it is
            // given, so the client must continue with this same token.
            if (!store::markRecoveryVerified(hash))
                return replies::storageFailure();
            return HttpResponse::text(200, QStringLiteral("success"));
        });

    m_context.routes.add(
        "PUT", QStringLiteral("/0/user/recovery/<str>"),
        [this](const HttpRequest &r, const QStringList &p) {
            const QByteArray hash = crypto::sha256(p.first().toUtf8());
            const std::optional<store::RecoveryToken> token = store::recoveryToken(hash);
            // A token that exists but whose code was never confirmed is refused here, which keeps
            // the steps in order.
            if (!token || token->expiresAt < db::nowMs() || !token->verified)
                return recoveryInvalid();
            const std::optional<QString> password = readers::base64Text(r.body);
            if (!password || password->size() < 8 || password->size() > 128)
                return HttpResponse::text(
                    400, QStringLiteral("Пароль должен быть не короче 8 символов"));
            // Copied out because the hashing and its continuation run after this handler has
            // returned and `token` is gone.
            const qint64 userId = token->userId;
            const QString newPassword = *password;
            return afterHashing<crypto::PasswordHash>(
                [newPassword] { return crypto::hashPassword(newPassword); },
                [this, userId, hash](crypto::PasswordHash h) {
                    // The token may have been used while the hash was made.
                    if (!store::isRecoveryVerified(hash))
                        return recoveryInvalid();
                    if (!store::finishRecovery(userId, h))
                        return replies::storageFailure();
                    // As with a password change, streams are closed only after the store has
                    // accepted the new password.
                    m_context.streams.closeRevoked(userId);
                    return HttpResponse::text(200, QStringLiteral("success"));
                });
        });
}

// Takes every waiting connection, since several may be pending when the signal arrives. A refused
// socket is closed, released from the unique_ptr and left to the event loop to delete; an accepted
// one passes to a PhoneConfirmChannel.
void AccountRoutes::acceptWebSockets() {
    QWebSocketServer *server = m_context.http.webSockets();
    while (server->hasPendingConnections()) {
        std::unique_ptr<QWebSocket> ws(server->nextPendingConnection());
        if (!ws)
            continue;
        if (ws->requestUrl().path() != u"/0/user/phone-confirm") {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            ws.release()->deleteLater();
            continue;
        }
        const QByteArray &name = SessionGate::cookieName();
        QByteArray cookie;
        // The name is matched together with its "=", so a cookie whose name merely starts with the
        // same text is not taken. If the name occurs twice, the last one wins.
        for (const QByteArray &part : ws->request().rawHeader("Cookie").split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(QByteArray(name + '=')))
                cookie = p.mid(name.size() + 1);
        }
        const SessionGate::Auth owner = m_context.sessions.authenticate(cookie);
        // The stream limit is per account, so it applies only when the cookie names a valid
        // session. Without one the channel is still created, and its resolver returns nothing.
        if (owner.valid() && !m_context.streams.allowed(owner.userId)) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("too many connections"));
            ws.release()->deleteLater();
            continue;
        }
        SessionGate *sessions = &m_context.sessions;
        // Authenticates the cookie anew on each call instead of reusing `owner`, so a session that
        // ends while the socket is open is noticed at the next call.
        auto resolver = [sessions, cookie]() -> std::optional<PhoneConfirmChannel::SessionUser> {
            const SessionGate::Auth auth = sessions->authenticate(cookie);
            if (!auth.valid())
                return std::nullopt;
            return PhoneConfirmChannel::SessionUser{auth.userId, auth.login};
        };
        PhoneConfirmChannel::Limits limits;
        limits.perNumber = m_context.options.limits.pinPerNumber;
        limits.perAccount = m_context.options.limits.pinPerAccount;
        limits.sendsPerAccount = m_context.options.limits.pinSendsPerAccount;
        limits.sendsPerNumber = m_context.options.limits.pinSendsPerNumber;
        limits.sendsPerAddress = m_context.options.limits.pinSendsPerAddress;
        auto *channel = new PhoneConfirmChannel(std::move(ws), resolver, limits, this);
        // Registers the channel under its account and session, with a callback through which its
        // session can be ended from outside.
        if (owner.valid())
            m_context.streams.opened(owner.userId, owner.sessionHash, channel,
                                     [channel] { channel->endSession(); });
    }
}
