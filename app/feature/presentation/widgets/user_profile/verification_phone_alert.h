#pragma once

#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

class AccountCubit;
class ManagerCubit;
class ProfileCubit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWebSocket;

// Confirms the signed-in user's phone in a conversation with the service over a websocket of
// its own: the phone number first, then the four digits of the call. The handshake carries the
// session cookie, so the service can hold the code to the session's own user. While it is open
// no login dialog covers it.
class VerificationPhoneAlert : public RoundedDialog {
    Q_OBJECT
public:
    enum class PageStates { info, phone, code, error, success, loading };

    VerificationPhoneAlert(AccountCubit *account, ManagerCubit *manager, ProfileCubit *profile,
                           QWidget *parent = nullptr);
    // `endpoint` replaces the configured one (tests).
    VerificationPhoneAlert(AccountCubit *account, ManagerCubit *manager, ProfileCubit *profile,
                           const QUrl &endpoint, QWidget *parent = nullptr);
    ~VerificationPhoneAlert() override;

    // The websocket host setting plus "0/user/phone-confirm".
    static QUrl defaultEndpoint();

    PageStates step() const { return m_step; }
    PageStates outstanding() const { return m_outstanding; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *codeField() const { return m_code; }
    QLabel *phoneProblem() const { return m_phoneProblem; }
    QLabel *codeProblem() const { return m_codeProblem; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *verifyButton() const { return m_verify; }
    QPushButton *sendButton() const { return m_send; }
    bool isConnected() const;

    static constexpr int kAutoCloseMs = 2000;

Q_SIGNALS:
    void stepChanged(VerificationPhoneAlert::PageStates step);

private:
    void setStep(PageStates step);
    void sendPhone();
    void sendCode();
    void sendMessage(const QByteArray &json);
    void onMessage(const QString &text);
    void fail(const QString &logLine);
    QCoro::Task<void> confirmed();

    AccountCubit *m_account;
    ManagerCubit *m_manager;
    ProfileCubit *m_profile;
    QWebSocket *m_socket = nullptr;
    // Messages written before the handshake completed.
    QList<QByteArray> m_waiting;
    bool m_usable = false;
    PageStates m_step = PageStates::info;
    PageStates m_outstanding = PageStates::info;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_code = nullptr;
    QLabel *m_phoneProblem = nullptr;
    QLabel *m_codeProblem = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_send = nullptr;
};
