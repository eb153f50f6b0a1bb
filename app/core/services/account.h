#pragma once

#include <QObject>
#include <QString>

struct AccountEntity;

// The signed-in account of this process: who is signed in, the session cookie every request
// carries, and the counter that asks the shell to open the login dialog.
class Account : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int dialogTrigger READ dialogTrigger NOTIFY dialogTriggerChanged)
public:
    static Account &instance();
    // Tests start from a clean account.
    static void resetForTests();

    const QString &user() const { return m_user; }
    const QString &pass() const { return m_pass; }
    const QString &session() const { return m_session; }
    bool remember() const { return m_remember; }
    int dialogTrigger() const { return m_dialogTrigger; }

    void setUser(const QString &user) { m_user = user; }
    void setPass(const QString &pass) { m_pass = pass; }
    // A new session (a login, a logout) is announced by sessionChanged.
    void setSession(const QString &session);
    void setRemember(bool remember) { m_remember = remember; }

    void put(const AccountEntity &account);

    // Asks the shell to open the login dialog: every raise is a change.
    void raiseDialogTrigger();
    // The service accepted the session again: back to 0 (a change only when it was raised).
    void resetDialogTrigger();

Q_SIGNALS:
    void dialogTriggerChanged(int value);
    void sessionChanged(const QString &session);

private:
    Account() = default;

    QString m_user;
    QString m_pass;
    QString m_session;
    bool m_remember = false;
    int m_dialogTrigger = 0;
};
