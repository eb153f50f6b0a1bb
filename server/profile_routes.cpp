/*
 * Profile requests act on the account of the session, while error reports are accepted with or
 * without one. A profile change passes a chain of checks, each answering with its own status,
 * before a single store call writes it. Which call that is depends on whether a previous e-mail
 * address has to be told. An error report passes type checks and a rate limit, then
 * storeClientError writes it and keeps a running byte total, which decides when old reports are
 * trimmed.
 */
#include "profile_routes.h"

#include "client_address.h"
#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

// The order matters: storeClientError reads the texts back by position, 0 for the platform up to 3
// for the stack trace.
const QStringList &reportTexts() {
    static const QStringList keys = {QStringLiteral("platform"), QStringLiteral("app_version"),
                                     QStringLiteral("message"), QStringLiteral("stack_trace")};
    return keys;
}

} // namespace

// The limiter's window is a minute in milliseconds. The byte total starts from what the store
// already holds, so the cap keeps counting across restarts.
ProfileRoutes::ProfileRoutes(ServiceContext &context)
    : m_context(context)
    , m_errorReportLimiter(context.options.limits.errorReportsPerMinute, 60 * 1000)
    , m_errorReportBytes(store::clientErrorBytes()) {
    SessionGate &sessions = m_context.sessions;
    sessions.userRoute("GET", QStringLiteral("/v1/profile"), 403,
                       [](const HttpRequest &, const QStringList &, const SessionGate::Auth &a) {
                           // A session whose account has no profile is refused like one that isn't
                           // accepted.
                           const std::optional<store::Profile> p = store::profile(a.userId);
                           if (!p)
                               return SessionGate::refuse(403);
                           return HttpResponse::json(
                               QJsonObject{{QStringLiteral("name"), p->name},
                                           {QStringLiteral("email"), p->email},
                                           {QStringLiteral("last_name"), p->lastName},
                                           {QStringLiteral("phone"), p->phone}});
                       });
    // Converted once to milliseconds, to match the session times it is compared with, and copied
    // into the handler. Zero switches the fresh-login check off.
    const qint64 freshLoginMs = m_context.options.freshLoginSeconds * 1000;
    sessions.userRoute(
        "PUT", QStringLiteral("/v1/profile/update"), 302,
        [freshLoginMs](const HttpRequest &r, const QStringList &, const SessionGate::Auth &a) {
            HttpResponse error;
            const std::optional<QJsonObject> body = readers::object(r.body, &error);
            if (!body)
                return error;
            QStringList values;
            // All four fields are required, as this is a full replacement: a missing key isn't a
            // string and is answered as a type error. To clear a value the client sends empty
            // text.
            for (const QString &key : {QStringLiteral("name"), QStringLiteral("last_name"),
                                       QStringLiteral("email"), QStringLiteral("phone")}) {
                const QJsonValue v = body->value(key);
                // The length is measured before trimming, so surrounding spaces count towards the
                // 254.
                if (!v.isString() || v.toString().size() > 254)
                    return replies::typeError(key,
                                              QStringLiteral("text of at most 254 characters"));
                values.append(v.toString().trimmed());
            }
            // The list was filled as name, last name, e-mail, phone, but the record takes the
            // e-mail second, hence the crossed indexes.
            const store::Profile wanted{values[0], values[2], values[1], values[3]};
            if (!wanted.email.isEmpty() && !readers::emailPattern().match(wanted.email).hasMatch())
                return HttpResponse::text(400, QStringLiteral("Указан неверный адрес почты"));
            // The stored profile is needed to tell which values really change; the phone and
            // e-mail rules below apply to changes only.
            const std::optional<store::Profile> current = store::profile(a.userId);
            if (!current)
                return SessionGate::refuse(302);
            // A phone becomes part of the profile only through the confirmation; it may be cleared.
            if (!wanted.phone.isEmpty() && wanted.phone != current->phone)
                return HttpResponse::text(
                    400, QStringLiteral("Телефон меняется только через верификацию"));
            // Whoever sets the e-mail can recover the password through it, so a new address
            // needs a recent login: answered as a session that is no longer accepted, which
            // sends the client to its login and then to the same save again.
            const bool emailChanges =
                wanted.email.compare(current->email, Qt::CaseInsensitive) != 0;
            // The age is that of the session. With a setting of 300 seconds, a session 301 seconds
            // old can still save other fields but not a new e-mail. A change of letter case alone
            // doesn't count as a new address.
            if (emailChanges && freshLoginMs > 0 && db::nowMs() - a.createdAt > freshLoginMs)
                return HttpResponse::text(403,
                                          QStringLiteral("Для смены почты нужно войти заново"));
            // Having no e-mail is allowed for any number of accounts, so an empty one isn't looked
            // up.
            if (!wanted.email.isEmpty() && store::emailTakenByOther(wanted.email, a.userId))
                return HttpResponse::text(
                    409, QStringLiteral("Пользователь с такой почтой уже существует"));
            // The plain update covers saves with no earlier address to notify: the e-mail stayed
            // the same, or there was none before.
            if (!emailChanges || current->email.isEmpty()) {
                if (!store::updateProfile(a.userId, wanted))
                    return replies::storageFailure();
                return HttpResponse::text(200, QStringLiteral("success"));
            }
            // The old address is passed along with the new values because after the update the
            // profile no longer holds it. It also goes to the notice printed below, once the store
            // has accepted the change.
            if (!store::updateProfileTellingOldAddress(a.userId, wanted, current->email,
                                                       db::nowMs()))
                return replies::storageFailure();
            // The notice goes out as the service's other mail does: on its console.
            std::printf(
                "e-mail change notice for %s: the e-mail of account %s is now %s\n",
                qPrintable(current->email), qPrintable(a.login),
                qPrintable(wanted.email.isEmpty() ? QStringLiteral("(none)") : wanted.email));
            std::fflush(stdout);
            return HttpResponse::text(200, QStringLiteral("success"));
        });

    m_context.routes.add(
        "POST", QStringLiteral("/v1/client-error/report"),
        [this](const HttpRequest &r, const QStringList &) {
            HttpResponse error;
            const std::optional<QJsonObject> body = readers::object(r.body, &error);
            if (!body)
                return error;
            // The fields are checked before the limiter is asked, so a malformed report doesn't
            // use up the client's allowance.
            for (const QString &key : reportTexts())
                if (!body->value(key).isString())
                    return replies::typeError(key, QStringLiteral("text"));
            if (!body->value(QStringLiteral("fatal")).isBool())
                return replies::typeError(QStringLiteral("fatal"), QStringLiteral("boolean"));
            // Counted by client address group, because a report may come without a session to
            // count by.
            if (!m_errorReportLimiter.allow(clientGroup(r.peer)))
                return replies::tooManyRequests(60);
            return storeClientError(r, *body);
        });
}

HttpResponse ProfileRoutes::storeClientError(const HttpRequest &r, const QJsonObject &body) {
    // The session is optional here: it only decides whether the report is tied to a user.
    const SessionGate::Auth auth = m_context.sessions.authenticate(r);
    QStringList texts;
    qint64 size = 0;
    for (const QString &key : reportTexts()) {
        texts.append(body.value(key).toString());
        // The cap is on what the disk holds: bytes of UTF-8, not characters.
        size += texts.last().toUtf8().size();
    }
    const qint64 cap = m_context.options.limits.errorReportBytes;
    // A report bigger than the whole cap couldn't be kept even alone, so it is refused before
    // anything is written. A cap of zero means no limit.
    if (cap > 0 && size > cap)
        return HttpResponse::text(413, QStringLiteral("Report too large"));
    store::ClientError report;
    // An anonymous report gets a null that still has the 64-bit integer type, which keeps it
    // distinct from any real user id.
    report.userId = auth.valid() ? QVariant(auth.userId) : QVariant(QMetaType(QMetaType::LongLong));
    report.platform = texts[0];
    report.appVersion = texts[1];
    report.message = texts[2];
    report.stackTrace = texts[3];
    report.fatal = body.value(QStringLiteral("fatal")).toBool();
    report.receivedAt = db::nowMs();
    report.size = size;
    if (!store::addClientError(report))
        return replies::storageFailure();
    // The running total spares summing the stored sizes for every report. With a cap of 1000 and
    // 900 stored, a report of 200 brings it to 1100 and starts a trim.
    m_errorReportBytes += size;
    if (cap > 0 && m_errorReportBytes > cap) {
        // The oldest reports go first until the newest ones fit under the cap together.
        store::trimClientErrors(cap);
        // Read back from the store, since how much a trim frees depends on the sizes of the
        // reports it removed.
        m_errorReportBytes = store::clientErrorBytes();
    }
    return HttpResponse::text(200, QStringLiteral("stored"));
}
