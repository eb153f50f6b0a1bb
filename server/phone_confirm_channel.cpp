/*
 * Each text message is handled as one step of a small state machine: without a pin field it
 * requests a pin, with one it tries to confirm. The pending phone, pin, expiry and attempt count
 * live in this object, so a pin must be confirmed over the connection that requested it. The
 * counts behind the hourly and daily limits live in the store and outlast the connection. Each
 * message that arrives gets one JSON answer through answer().
 */
#include "phone_confirm_channel.h"

#include "client_address.h"
#include "crypto_util.h"
#include "service_database.h"
#include "service_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebSocket>

#include <cstdio>

namespace {
// Tries allowed against one pin on this connection, separate from the limits counted in the store.
constexpr int kMaxAttempts = 5;
constexpr qint64 kPinLifetimeMs = 10 * 60 * 1000;
// One hour, used for counting sent pins and wrong codes; the daily window is 24 times this.
constexpr qint64 kPinHourMs = 3600ll * 1000;
} // namespace

PhoneConfirmChannel::PhoneConfirmChannel(std::unique_ptr<QWebSocket> socket,
                                         SessionResolver resolver, Limits limits, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_resolver(std::move(resolver))
    , m_limits(limits) {
    // The expected messages are a few short fields, so anything over 4096 bytes is stopped by the
    // socket before it reaches onMessage.
    m_socket->setMaxAllowedIncomingMessageSize(4096);
    m_socket->setMaxAllowedIncomingFrameSize(4096);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this,
            &PhoneConfirmChannel::onMessage);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this,
            [this] { answer(false, QStringLiteral("text messages only")); });
    // Deletion is deferred because the signal comes from the socket this object owns, which must
    // not be destroyed while it is still emitting.
    connect(m_socket.get(), &QWebSocket::disconnected, this, &QObject::deleteLater);
}

// Defined here, where QWebSocket is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
PhoneConfirmChannel::~PhoneConfirmChannel() = default;

void PhoneConfirmChannel::endSession() {
    m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("session ended"));
}

void PhoneConfirmChannel::answer(bool success, const QString &message) {
    QJsonObject o{{QStringLiteral("success"), success}};
    o.insert(QStringLiteral("message"),
             message.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(message));
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

bool PhoneConfirmChannel::allowPin(qint64 userId, const QString &phone) {
    const qint64 since = db::nowMs() - kPinHourMs;
    // The plus is dropped so that +12345678901 and 12345678901 share one count.
    QString number = phone;
    number.remove(u'+');
    // These entries and the limits below are matched by position, so their order must stay the
    // same.
    const QList<std::pair<QString, QString>> counts = {
        {QStringLiteral("pin-sent-account"), QString::number(userId)},
        {QStringLiteral("pin-sent-number"), number},
        {QStringLiteral("pin-sent-address"), clientGroup(m_socket->peerAddress()).toString()}};
    const int limits[] = {m_limits.sendsPerAccount, m_limits.sendsPerNumber,
                          m_limits.sendsPerAddress};
    // All limits are checked before anything is recorded, so a request refused here adds to no
    // count. A limit of 5 lets the fifth pin through and stops the sixth.
    for (qsizetype i = 0; i < counts.size(); ++i)
        if (limits[i] > 0 &&
            store::attemptsSince(counts[i].first, counts[i].second, since) >= limits[i])
            return false;
    for (const auto &[kind, subject] : counts)
        if (!store::recordAttempt(kind, subject))
            return false;
    return true;
}

void PhoneConfirmChannel::onMessage(const QString &text) {
    const std::optional<SessionUser> user = m_resolver();
    if (!user) {
        answer(false, QStringLiteral("not signed in"));
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject o = doc.object();
    if (!doc.isObject() || !o.value(QStringLiteral("phone")).isString()) {
        answer(false, QStringLiteral("malformed message"));
        return;
    }
    static const QRegularExpression phonePattern(QStringLiteral("^\\s*\\+?\\d{10,14}\\s*$"));
    const QString phone = o.value(QStringLiteral("phone")).toString().trimmed();
    if (!phonePattern.match(phone).hasMatch()) {
        answer(false, QStringLiteral("wrong phone number"));
        return;
    }
    // The mere presence of the field decides: an empty pin counts as a failed code, not as a
    // request for a new one.
    if (!o.contains(QStringLiteral("pin"))) {
        if (!allowPin(user->id, phone)) {
            answer(false, QStringLiteral("too many pins asked for, try again later"));
            return;
        }
        // A new request replaces the pending pin, and the old one stops working at once.
        m_phone = phone;
        m_pin = crypto::randomDigits(4);
        m_pinExpires = db::nowMs() + kPinLifetimeMs;
        m_attempts = 0;
        if (!store::queuePhonePin(phone, m_pin, db::nowMs())) {
            // A pin that couldn't be queued must not stay pending, or it could still be confirmed.
            m_pin.clear();
            answer(false, QStringLiteral("the pin could not be sent"));
            return;
        }
        std::printf("phone confirmation pin for %s: %s\n", qPrintable(phone), qPrintable(m_pin));
        std::fflush(stdout);
        answer(true, {});
        return;
    }
    const QString login = o.value(QStringLiteral("login")).toString();
    const QString pin = o.value(QStringLiteral("pin")).toString().trimmed();
    // The code only counts for the session's own user and for the phone the pin went to.
    if (login.compare(user->login, Qt::CaseInsensitive) != 0) {
        answer(false, QStringLiteral("login does not match the session"));
        return;
    }
    const qint64 now = db::nowMs();
    const QString account = QString::number(user->id);
    const QString number = account + u'/' + phone;
    // Only wrong codes are counted, per phone within the account for an hour and per account for a
    // day. At the limit even the right code is refused until older failures leave the window.
    if ((m_limits.perNumber > 0 && store::attemptsSince(QStringLiteral("pin-number"), number,
                                                        now - kPinHourMs) >= m_limits.perNumber) ||
        (m_limits.perAccount > 0 &&
         store::attemptsSince(QStringLiteral("pin-account"), account, now - 24 * kPinHourMs) >=
             m_limits.perAccount)) {
        answer(false, QStringLiteral("too many attempts, try again later"));
        return;
    }
    // The attempt is counted last, so a message without a matching live pin doesn't use one up.
    // Tries one to five go on to the comparison; the sixth makes the count 6 and is refused.
    if (m_pin.isEmpty() || phone != m_phone || now > m_pinExpires || ++m_attempts > kMaxAttempts) {
        answer(false, QStringLiteral("no pin pending for this phone"));
        return;
    }
    if (!crypto::constantTimeEquals(pin.toUtf8(), m_pin.toUtf8())) {
        store::recordAttempt(QStringLiteral("pin-number"), number);
        store::recordAttempt(QStringLiteral("pin-account"), account);
        answer(false, QStringLiteral("wrong code"));
        return;
    }
    // The pin is still pending here, so if storing fails the same code can be sent again while
    // tries and time remain.
    if (!store::setPhone(user->id, phone)) {
        answer(false, QStringLiteral("the phone could not be stored"));
        return;
    }
    // A pin works once: with it cleared, repeating the message finds nothing pending.
    m_pin.clear();
    answer(true, {});
}
