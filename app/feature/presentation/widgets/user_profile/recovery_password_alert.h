#pragma once

#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"

#include <QCoroTask>
#include <memory>

class AccountRemoteDataSource;
class BusyRing;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Recovers a forgotten password in three calls tied together by the service's recovery token:
// the e-mail, the code the service sent there, the new password. A refused call keeps the step
// and shows a short error line, so the user corrects the input and tries again.
class RecoveryPasswordAlert : public RoundedDialog {
    Q_OBJECT
public:
    enum class DialogState { email, code, password, success };

    // Talks to the service over a client of its own unless `remote` is given (tests).
    explicit RecoveryPasswordAlert(QWidget *parent = nullptr,
                                   std::shared_ptr<AccountRemoteDataSource> remote = nullptr);
    ~RecoveryPasswordAlert() override;

    DialogState step() const { return m_step; }
    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *codeField() const { return m_code; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *confirmField() const { return m_confirm; }
    QLabel *errorLine() const { return m_errorLine; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QLabel *problemOf(QLineEdit *field) const;

    QCoro::Task<void> submit();

    static constexpr int kErrorMs = 2000;
    static constexpr int kAutoCloseMs = 2000;

Q_SIGNALS:
    void stepChanged(RecoveryPasswordAlert::DialogState step);

private:
    bool validate();
    void setStep(DialogState step);
    void setLoading(bool loading);
    void showError();
    void rebuild();

    std::shared_ptr<AccountRemoteDataSource> m_remote;
    DialogState m_step = DialogState::email;
    QString m_token;
    bool m_loading = false;
    bool m_error = false;
    bool m_passwordHidden = true;
    quint64 m_errorGeneration = 0;
    QLabel *m_icon = nullptr;
    QToolButton *m_close = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirm = nullptr;
    QToolButton *m_eye = nullptr;
    QLabel *m_emailProblem = nullptr;
    QLabel *m_codeProblem = nullptr;
    QLabel *m_passwordProblem = nullptr;
    QLabel *m_confirmProblem = nullptr;
    QLabel *m_successText = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_confirmButton = nullptr;
    BusyRing *m_ring = nullptr;
};
