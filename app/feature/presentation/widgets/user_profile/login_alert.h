#pragma once

#include "feature/presentation/bloc/account/account_state.h"
#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"

#include <QCoroTask>
#include <QDialog>
#include <QRegularExpression>

class AccountCubit;
class BusyRing;
class ManagerCubit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The login dialog: user name and password with their checks, "Remember me", and the login
// itself through AccountCubit; a successful login loads the main state again and closes it.
// While one exists the process-wide open flag is set, so the login launcher opens no second.
class LoginAlert : public RoundedDialog
{
    Q_OBJECT
public:
    LoginAlert(AccountCubit *account, ManagerCubit *manager, QWidget *parent = nullptr);
    ~LoginAlert() override;

    // Whether a login dialog exists anywhere in the process.
    static bool isOpen();
    // Other dialogs that must not be covered by a login dialog hold the flag while they exist.
    static void holdOpenFlag();
    static void releaseOpenFlag();

    // 1 to 20 characters: a Latin letter or "@" first, then Latin letters, digits, ".", "_",
    // "-" or "@", ending in a letter, digit or "@".
    static const QRegularExpression &loginPattern();

    QLineEdit *userField() const { return m_user; }
    QLineEdit *passwordField() const { return m_pass; }
    QLabel *userError() const { return m_userError; }
    QLabel *passwordError() const { return m_passError; }
    QToolButton *eyeButton() const { return m_eye; }
    QPushButton *rememberButton() const { return m_remember; }
    QPushButton *loginButton() const { return m_login; }
    QToolButton *closeButton() const { return m_close; }
    QPushButton *signUpButton() const { return m_signUp; }
    QPushButton *forgotButton() const { return m_forgot; }
    bool rememberPass() const { return m_rememberPass; }

    // Checks both fields and shows their texts; true when both pass.
    bool validate();
    QCoro::Task<void> submit();

    // The texts of the checks, in the interface language.
    static QString emptyText();
    static QString tooShortText();
    static QString patternText();
    static QString invalidCredentialsText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // `changed`: the state has just become `state` (a failure from before the dialog opened is
    // not this dialog's failure).
    void rebuild(const AccountState &state, bool changed = true);
    void updateEye();
    void updateRemember();
    std::optional<QString> userProblem() const;
    std::optional<QString> passwordProblem() const;

    AccountCubit *m_account;
    ManagerCubit *m_manager;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_pass = nullptr;
    QLabel *m_userError = nullptr;
    QLabel *m_passError = nullptr;
    QToolButton *m_eye = nullptr;
    QPushButton *m_remember = nullptr;
    QPushButton *m_login = nullptr;
    BusyRing *m_ring = nullptr;
    QToolButton *m_close = nullptr;
    QPushButton *m_signUp = nullptr;
    QPushButton *m_forgot = nullptr;
    bool m_rememberPass = false;
    bool m_passwordHidden = true;
    // The last submit, to tell the failed credentials from edited ones.
    QString m_submittedUser;
    QString m_submittedPass;
    bool m_loginFailed = false;
};
