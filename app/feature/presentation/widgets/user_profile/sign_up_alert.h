#pragma once

#include "feature/presentation/bloc/account/account_state.h"
#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"

#include <QCoroTask>

class AccountCubit;
class BusyRing;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Creates an account through AccountCubit: user name, e-mail, password twice, the licence
// policy consent and the newsletter choice. Opened over the login dialog; it closes itself once
// the service accepted the sign-up, and the user logs in below.
class SignUpAlert : public RoundedDialog {
    Q_OBJECT
public:
    explicit SignUpAlert(AccountCubit *account, QWidget *parent = nullptr);

    QLineEdit *userField() const { return m_user; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_pass; }
    QLineEdit *confirmField() const { return m_confirm; }
    QCheckBox *consentBox() const { return m_consentBox; }
    QPushButton *consentRow() const { return m_consentRow; }
    QCheckBox *lettersBox() const { return m_lettersBox; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *signUpButton() const { return m_signUp; }
    QLabel *problemOf(QLineEdit *field) const;

    bool consent() const { return m_consent; }
    // The licence dialog's answer: kAccepted gives consent, kDeclined takes it back, anything
    // else leaves it as it was.
    void applyLicenseAnswer(int result);

    bool validate();
    void submit();

private:
    // `changed`: the state has just become `state`; the outcome of an earlier request (a failed
    // login, a sign-up done before) is not this dialog's.
    void rebuild(const AccountState &state, bool changed = true);
    void updateButton();
    QCoro::Task<void> openLicense();

    AccountCubit *m_account;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_pass = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_userProblem = nullptr;
    QLabel *m_emailProblem = nullptr;
    QLabel *m_passProblem = nullptr;
    QLabel *m_confirmProblem = nullptr;
    QCheckBox *m_consentBox = nullptr;
    QPushButton *m_consentRow = nullptr;
    QCheckBox *m_lettersBox = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_signUp = nullptr;
    BusyRing *m_ring = nullptr;
    bool m_consent = false;
    bool m_running = false;
};
