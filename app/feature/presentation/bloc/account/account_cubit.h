#pragma once

#include "feature/presentation/bloc/account/account_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

class InitAccount;
class LoginAccount;
class LogoutAccount;
class RefreshToken;
class SignupAccount;

// The one holder of the sign-in state: reads the stored account at start (and checks the
// session once per run), logs in, signs up, logs out, and keeps the event connection open
// while a user is signed in. Provided at the root.
class AccountCubit : public QObject {
    Q_OBJECT
public:
    AccountCubit(std::shared_ptr<InitAccount> initAccount,
                 std::shared_ptr<LoginAccount> loginAccount,
                 std::shared_ptr<LogoutAccount> logoutAccount,
                 std::shared_ptr<RefreshToken> refreshToken,
                 std::shared_ptr<SignupAccount> signupAccount, QObject *parent = nullptr);
    ~AccountCubit() override;

    const AccountState &state() const { return m_state; }
    bool isSignedIn() const { return std::holds_alternative<AccountLoginedState>(m_state); }

    // Only from the initial state: the stored account signs the user in (then the event
    // connection opens and the session is checked, once per run); none signs the user out.
    QCoro::Task<void> init();
    // Always true: callers look at the state. Ignored while a request is running.
    QCoro::Task<bool> login(QString user, QString password, bool rememberPass);
    // Ignored while a request is running. Success leaves the user signed out.
    QCoro::Task<void> signup(QString user, QString email, QString password, bool receiveLetters);
    // Only while signed in.
    QCoro::Task<void> logout();
    // Opens the process-wide event connection for the user held in Account.
    void connectSse();

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const AccountState &state);
    // What the event connection of the signed-in user brings: each message's data, and each
    // time a stream is established or drops (it is then tried again).
    void eventMessage(const QString &data);
    void eventStreamConnected();
    void eventStreamDropped();

private:
    void emitState(AccountState state);

    std::shared_ptr<InitAccount> m_initAccount;
    std::shared_ptr<LoginAccount> m_loginAccount;
    std::shared_ptr<LogoutAccount> m_logoutAccount;
    std::shared_ptr<RefreshToken> m_refreshToken;
    std::shared_ptr<SignupAccount> m_signupAccount;
    AccountState m_state = AccountEmptyState{};
    bool m_initRunning = false;
    bool m_logoutRunning = false;
};
