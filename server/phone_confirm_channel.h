#pragma once

// One phone-confirmation conversation over a websocket: a phone message asks for a pin
// (sent to the outbox and the console), a code message checks it and stores the phone.
// The conversation belongs to the session named by the handshake's cookie; without a live
// session every answer is a refusal. Owns its socket and deletes itself when it closes.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

class PhoneConfirmChannel : public QObject {
    Q_OBJECT
public:
    struct SessionUser {
        qint64 id = 0;
        QString login;
    };
    // Re-checked at every message, so a logout in between ends the conversation's rights.
    using SessionResolver = std::function<std::optional<SessionUser>()>;
    // Wrong pins allowed, counted in the database so neither a new pin nor a new
    // connection starts the count again; 0 switches a limit off.
    // Pins sent are counted the same way, in an hour: per account, per number (whichever
    // account asks) and per client address, since each pin is a text message to a phone.
    struct Limits {
        int perNumber = 5;   // per account and phone number, in an hour
        int perAccount = 10; // per account, in a day
        int sendsPerAccount = 5;
        int sendsPerNumber = 5;
        int sendsPerAddress = 10;
    };

    PhoneConfirmChannel(std::unique_ptr<QWebSocket> socket, SessionResolver resolver,
                        Limits limits, QObject *parent);
    ~PhoneConfirmChannel() override;

    // The session behind the conversation has ended: the websocket closes now.
    void endSession();

private:
    void onMessage(const QString &text);
    void answer(bool success, const QString &message);
    // Counts a pin to be sent, or answers false when one of the limits is reached (or the
    // count cannot be kept).
    bool allowPin(qint64 userId, const QString &phone);

    std::unique_ptr<QWebSocket> m_socket;
    SessionResolver m_resolver;
    Limits m_limits;
    QString m_phone;
    QString m_pin;
    qint64 m_pinExpires = 0;
    int m_attempts = 0;
};
