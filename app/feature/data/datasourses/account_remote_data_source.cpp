/*
 * Turns account calls into HTTP requests through the inherited send() and maps the reply status to
 * a result or a ServerException. Most methods make one request; refreshSession() may follow a
 * refused check with login(). Recovery starts with sendEmailForRecovery(), which answers a
 * TokenModel, and the two later steps carry a token in their path. Credentials travel as Base64 of
 * UTF-8 text, with colons between several fields, while the recovery e-mail and code go as plain
 * text.
 */
#include "feature/data/datasourses/account_remote_data_source.h"

#include "core/error/exception.h"
#include "core/platform/json_reader.h"
#include "core/services/account.h"

namespace {
// The text becomes UTF-8 before encoding, so letters outside ASCII survive; "a:b" gives "YTpi".
QByteArray base64Text(const QString &text) {
    return text.toUtf8().toBase64();
}

// A path segment the service handed out; encoded so it can only ever name one segment.
QString segment(const QString &text) {
    // A slash becomes %2F, so the token "a/b" travels as "a%2Fb" and adds no path level.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Account calls keep the service's own explanation of a refusal.
void requireOk(const HttpReply &reply) {
    if (reply.status != 200)
        throw ServerException(reply.text());
}
} // namespace

AccountRemoteDataSourceImpl::AccountRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client)
    : RemoteDataSource(std::move(client), QString()) {}

HttpHeaders AccountRemoteDataSourceImpl::textHeaders() {
    return {{"Content-Type", "text/plain"}};
}

// From "sid=abc; Path=/" followed by a second line, the line cut leaves the first cookie and the
// semicolon cut leaves "sid=abc". The name stays in the result because the whole pair is later
// sent back as the Cookie header. Empty input gives an empty string, which login() treats as a
// refusal.
QString AccountRemoteDataSourceImpl::sessionFromSetCookie(const QByteArray &setCookie) {
    QByteArray value = setCookie;
    // Several Set-Cookie headers arrive joined by line breaks; the first one is the session.
    const int lineEnd = value.indexOf('\n');
    if (lineEnd >= 0)
        value.truncate(lineEnd);
    const int end = value.indexOf(';');
    if (end >= 0)
        value.truncate(end);
    return QString::fromUtf8(value.trimmed());
}

// The parameters are taken by value because a coroutine keeps its own copies across co_await; a
// reference could dangle while the reply is pending.
QCoro::Task<AccountModel> AccountRemoteDataSourceImpl::login(QString user, QString password,
                                                             bool rememberPass) {
    QByteArray body = base64Text(user + QLatin1Char(':') + password);
    QByteArray method("POST");
    const QString path = QStringLiteral("0/user/login");
    HttpHeaders headers = textHeaders();
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    if (reply.status != 200)
        throw ServerException();
    const QString session = sessionFromSetCookie(reply.header("set-cookie"));
    // A 200 that issues no cookie signs nobody in.
    if (session.isEmpty())
        throw ServerException();
    // The password stays in the returned model whatever rememberPass says; refreshSession() wants
    // both the flag and the password before it logs in again.
    co_return AccountModel(user, password, session, rememberPass);
}

QCoro::Task<AccountModel> AccountRemoteDataSourceImpl::refreshSession(AccountModel account) {
    // The account being checked, not whatever Account holds by the time the answer arrives.
    HttpHeaders headers{{"Content-Type", "application/json"}, {"Cookie", account.session.toUtf8()}};
    QByteArray method("GET");
    const QString path = QStringLiteral("v1/lang");
    QByteArray body;
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    // Only 401 and 403 count as a refused session. Any other status, 500 for instance, returns the
    // account unchanged, so a service failure does not cost the user the session.
    if (reply.status != 401 && reply.status != 403)
        co_return account;
    // An account loaded from the preference store has an empty password, so its refused session
    // ends here even with the remember flag set.
    if (!account.remember || account.pass.isEmpty())
        throw ServerException();
    QString user = account.user;
    QString pass = account.pass;
    // Nothing here stores the new session; the caller gets it in the returned model. A refused
    // login throws from login().
    co_return co_await login(std::move(user), std::move(pass), account.remember);
}

QCoro::Task<void> AccountRemoteDataSourceImpl::signUp(QString user, QString email, QString password,
                                                      bool receiveLetters) {
    // Position alone tells the four fields apart, so their order matters; the last is 1 or 0 for
    // the letters.
    QByteArray body = base64Text(QStringList{
        user, email, password, receiveLetters ? QStringLiteral("1") : QStringLiteral("0")}
                                     .join(QLatin1Char(':')));
    QByteArray method("POST");
    const QString path = QStringLiteral("0/user/signup");
    HttpHeaders headers = textHeaders();
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    requireOk(reply);
}

QCoro::Task<void> AccountRemoteDataSourceImpl::changePassword(QString oldPassword,
                                                              QString newPassword) {
    QByteArray body = base64Text(oldPassword + QLatin1Char(':') + newPassword);
    HttpHeaders headers = textHeaders();
    // Unlike refreshSession(), this takes the session that Account holds when the request is
    // built, so a later change does not affect it.
    headers.append({"Cookie", Account::instance().session().toUtf8()});
    QByteArray method("POST");
    const QString path = QStringLiteral("0/user/password");
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    requireOk(reply);
}

QCoro::Task<TokenModel> AccountRemoteDataSourceImpl::sendEmailForRecovery(QString email) {
    QByteArray body = email.toUtf8();
    QByteArray method("POST");
    const QString path = QStringLiteral("0/user/recovery");
    HttpHeaders headers = textHeaders();
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    requireOk(reply);
    co_return TokenModel::fromJson(JsonReader::parseObject(reply));
}

QCoro::Task<Unit> AccountRemoteDataSourceImpl::validateRecoveryCode(QString code,
                                                                       QString token) {
    QByteArray body = code.toUtf8();
    QByteArray method("POST");
    const QString path = QStringLiteral("0/user/recovery/") + segment(token);
    HttpHeaders headers = textHeaders();
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    requireOk(reply);
    co_return Unit{};
}

QCoro::Task<Unit> AccountRemoteDataSourceImpl::recoverPassword(QString password, QString token) {
    QByteArray body = base64Text(password);
    QByteArray method("PUT");
    const QString path = QStringLiteral("0/user/recovery/") + segment(token);
    HttpHeaders headers = textHeaders();
    const HttpReply reply =
        co_await send(std::move(method), path, std::move(body), std::move(headers));
    requireOk(reply);
    co_return Unit{};
}
