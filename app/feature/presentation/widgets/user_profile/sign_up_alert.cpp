/*
 * Builds the sign-up form, checks its input and hands it to AccountCubit, then follows the cubit's
 * state until the request succeeds or fails. submit() sends the request without waiting for its
 * result; the answer comes back through stateChanged into rebuild(), which locks the fields, shows
 * the error or closes the dialog. Consent takes a separate path: the row opens LicenseAlert and
 * applyLicenseAnswer() stores the answer in m_consent. updateButton() derives the check box and
 * the button from m_consent and m_running, so it has to run after either changes.
 */
#include "feature/presentation/widgets/user_profile/sign_up_alert.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/services/account.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/user_profile/account_validation.h"
#include "feature/presentation/widgets/user_profile/license_alert.h"
#include "l10n/app_localizations.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

using namespace AccountDialogParts;

namespace {
constexpr int kContentWidth = 320;
const QString kPicture = QStringLiteral("assets/add-user-account-icon.svg");
} // namespace

SignUpAlert::SignUpAlert(AccountCubit *account, QWidget *parent)
    : RoundedDialog(parent)
    , m_account(account) {
    setObjectName(QStringLiteral("SignUpAlert"));
    setAccessibleName(l10n(L10n::signUpButton));
    // 320 for the content plus the margins of 24 on the left and right gives 368.
    setMinimumWidth(kContentWidth + 48);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(6);

    auto *close = closeCross(this, 14);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("signUpPicture"));
    QPixmap pixmap = assetPicture(kPicture, 64);
    picture->setPixmap(pixmap.isNull() ? AppBarIcons::account(Qt::white).pixmap(64, 64) : pixmap);
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);

    const QColor muted(AppTheme::kOnSurfaceMuted);
    m_user = textField(l10n(L10n::username), this, QStringLiteral("signUpUser"));
    m_user->addAction(AppBarIcons::account(muted), QLineEdit::LeadingPosition);
    // Filtered character by character; the check on submit decides what may be sent.
    m_user->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z][A-Za-z0-9._-]{0,19}")), m_user));
    // setText() is not filtered by the validator, so a stored name outside the pattern still lands
    // in the field and is left to validate().
    m_user->setText(Account::instance().user());
    m_userProblem = AccountDialogParts::errorLine(this, QStringLiteral("signUpUserProblem"));

    m_email = textField(l10n(L10n::emailLabel), this, QStringLiteral("signUpEmail"));
    m_email->addAction(AppBarIcons::mail(muted), QLineEdit::LeadingPosition);
    m_emailProblem = AccountDialogParts::errorLine(this, QStringLiteral("signUpEmailProblem"));

    m_pass = textField(l10n(L10n::password), this, QStringLiteral("signUpPassword"));
    m_pass->addAction(AppBarIcons::lock(muted), QLineEdit::LeadingPosition);
    QToolButton *passEye = addEyeToggle(m_pass);
    m_passProblem = AccountDialogParts::errorLine(this, QStringLiteral("signUpPasswordProblem"));

    m_confirm = textField(l10n(L10n::confirmPasswordLabel), this, QStringLiteral("signUpConfirm"));
    m_confirm->addAction(AppBarIcons::lock(muted), QLineEdit::LeadingPosition);
    QToolButton *confirmEye = addEyeToggle(m_confirm);
    m_confirmProblem = AccountDialogParts::errorLine(this, QStringLiteral("signUpConfirmProblem"));

    // The first pair is spelled out because it fixes the element type of the list; the bare braces
    // after it cannot be deduced on their own.
    for (auto [field, problem] : {std::pair{m_user, m_userProblem},
                                  {m_email, m_emailProblem},
                                  {m_pass, m_passProblem},
                                  {m_confirm, m_confirmProblem}}) {
        layout->addWidget(field);
        layout->addWidget(problem);
    }

    // The box only shows the consent; the row opens the policy, whose answer sets it.
    m_consentBox = new QCheckBox(this);
    m_consentBox->setObjectName(QStringLiteral("signUpConsentBox"));
    // Mouse and keyboard are both kept off, since a click that toggled the box would make it
    // disagree with m_consent.
    m_consentBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_consentBox->setFocusPolicy(Qt::NoFocus);
    m_consentRow = new QPushButton(this);
    m_consentRow->setObjectName(QStringLiteral("signUpConsent"));
    m_consentRow->setFlat(true);
    // A push button inside a dialog is auto-default unless told otherwise, and Enter in a text
    // field could then click this row and open the policy.
    m_consentRow->setAutoDefault(false);
    m_consentRow->setCursor(Qt::PointingHandCursor);
    // The label is rich text because of the coloured span, so both translations are escaped; a
    // stray ampersand or angle bracket would otherwise be read as markup.
    auto *consentText = new QLabel(l10n(L10n::signUpConsentPrefix).toHtmlEscaped() +
                                       QStringLiteral("<span style=\"color:%1\">%2</span>")
                                           .arg(QColor(AppTheme::kPrimary).name(),
                                                l10n(L10n::signUpConsentLink).toHtmlEscaped()),
                                   m_consentRow);
    consentText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *consentInner = new QHBoxLayout(m_consentRow);
    consentInner->setContentsMargins(0, 0, 0, 0);
    consentInner->addWidget(consentText);
    // The button has no text of its own, only a child label, so assistive tools need the name set
    // here.
    m_consentRow->setAccessibleName(l10n(L10n::signUpConsentPrefix) +
                                    l10n(L10n::signUpConsentLink));
    m_consentRow->setMinimumHeight(28);
    auto *consentLine = new QHBoxLayout;
    consentLine->addWidget(m_consentBox);
    consentLine->addWidget(m_consentRow, 1);
    layout->addLayout(consentLine);

    m_lettersBox = new QCheckBox(l10n(L10n::signUpLetters), this);
    m_lettersBox->setObjectName(QStringLiteral("signUpLetters"));
    layout->addWidget(m_lettersBox);
    // The style draws an empty box's frame a shade darker than the window colour, which on
    // this dark surface leaves nothing to see: the frame follows the muted text colour instead.
    for (QCheckBox *box : {m_consentBox, m_lettersBox}) {
        QPalette colors = box->palette();
        colors.setColor(QPalette::Window, QColor(AppTheme::kOnSurfaceMuted).lighter(160));
        box->setPalette(colors);
    }

    m_error = AccountDialogParts::errorLine(this, QStringLiteral("signUpError"));
    layout->addWidget(m_error);

    // Left without text because the ring and the label are laid out inside the button, between two
    // stretches that keep them centred.
    m_signUp = primaryButton(QString(), this, QStringLiteral("signUpButton"));
    m_signUp->setAccessibleName(l10n(L10n::signUpButton));
    auto *buttonRow = new QHBoxLayout(m_signUp);
    buttonRow->setContentsMargins(12, 0, 12, 0);
    buttonRow->addStretch(1);
    m_ring = new BusyRing(20, 3, QColor(AppTheme::kOnPrimary), m_signUp);
    m_ring->hide();
    buttonRow->addWidget(m_ring);
    auto *buttonText = new QLabel(l10n(L10n::signUpButton), m_signUp);
    buttonText->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonText->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; background: none;")
                                  .arg(QColor(AppTheme::kOnPrimary).name()));
    buttonRow->addWidget(buttonText);
    buttonRow->addStretch(1);
    layout->addSpacing(6);
    layout->addWidget(m_signUp);

    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    // The echo mode itself is the state: setTextHidden() gets true while the text is readable and
    // false otherwise, so no extra flag is needed.
    connect(passEye, &QToolButton::clicked, this, [this, passEye] {
        setTextHidden(m_pass, passEye, m_pass->echoMode() == QLineEdit::Normal);
    });
    connect(confirmEye, &QToolButton::clicked, this, [this, confirmEye] {
        setTextHidden(m_confirm, confirmEye, m_confirm->echoMode() == QLineEdit::Normal);
    });
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString &text) {
        // setText() does not emit textEdited, so this cannot call itself. It does move the cursor
        // to the end, hence the comparison: ordinary typing in the middle of the address stays
        // undisturbed.
        const QString clean = AccountValidation::withoutColons(text);
        if (clean != text)
            m_email->setText(clean);
    });
    connect(m_user, &QLineEdit::returnPressed, m_email, qOverload<>(&QWidget::setFocus));
    connect(m_email, &QLineEdit::returnPressed, m_pass, qOverload<>(&QWidget::setFocus));
    connect(m_pass, &QLineEdit::returnPressed, m_confirm, qOverload<>(&QWidget::setFocus));
    connect(m_confirm, &QLineEdit::returnPressed, m_signUp, qOverload<>(&QWidget::setFocus));
    connect(m_consentRow, &QPushButton::clicked, this, [this] { fireAndForget(openLicense()); });
    connect(m_signUp, &QPushButton::clicked, this, &SignUpAlert::submit);
    if (m_account) {
        connect(m_account, &AccountCubit::stateChanged, this,
                [this](const AccountState &state) { rebuild(state); });
        // Takes over a request already in flight without reacting to an old outcome: a leftover
        // AccountSignUpState would otherwise close the dialog inside its own constructor.
        rebuild(m_account->state(), false);
    }
    // Needed for a null account as well, where rebuild() is not called and the button still has to
    // start disabled.
    updateButton();
    m_user->setFocus();
}

QLabel *SignUpAlert::problemOf(QLineEdit *field) const {
    if (field == m_user)
        return m_userProblem;
    if (field == m_email)
        return m_emailProblem;
    if (field == m_pass)
        return m_passProblem;
    if (field == m_confirm)
        return m_confirmProblem;
    return nullptr;
}

void SignUpAlert::applyLicenseAnswer(int result) {
    if (result == LicenseAlert::kAccepted)
        m_consent = true;
    else if (result == LicenseAlert::kDeclined)
        m_consent = false;
    updateButton();
}

QCoro::Task<void> SignUpAlert::openLicense() {
    // The dialog may be destroyed while the policy is open, so the weak pointer is taken before
    // the wait and tested before any member is used again.
    QPointer<SignUpAlert> self(this);
    auto *license = new LicenseAlert(this);
    const int result = co_await NavigationService::instance().showDialogWindow(license);
    if (self)
        self->applyLicenseAnswer(result);
}

bool SignUpAlert::validate() {
    using namespace AccountValidation;
    // All four checks run before the results are combined, so one press marks every wrong field;
    // chaining the calls with && would stop at the first.
    const auto user = signUpLoginProblem(m_user->text());
    const auto email = signUpEmailProblem(m_email->text());
    const auto pass = signUpPasswordProblem(m_pass->text());
    const auto confirm = confirmationProblem(m_pass->text(), m_confirm->text());
    showProblem(m_userProblem, user);
    showProblem(m_emailProblem, email);
    showProblem(m_passProblem, pass);
    showProblem(m_confirmProblem, confirm);
    return !user && !email && !pass && !confirm;
}

void SignUpAlert::submit() {
    // validate() stands last because it writes to the problem lines: without consent, during a
    // request or without an account, nothing on the form changes.
    if (!m_consent || m_running || !m_account || !validate())
        return;
    fireAndForget(m_account->signup(m_user->text(), m_email->text(), m_pass->text(),
                                    m_lettersBox->isChecked()));
}

void SignUpAlert::rebuild(const AccountState &state, bool changed) {
    // AccountLoginState counts as busy whoever started the request, so a login begun elsewhere
    // locks this form too.
    m_running = std::holds_alternative<AccountLoginState>(state);
    for (QWidget *field : {static_cast<QWidget *>(m_user), static_cast<QWidget *>(m_email),
                           static_cast<QWidget *>(m_pass), static_cast<QWidget *>(m_confirm)})
        field->setEnabled(!m_running);
    m_ring->setVisible(m_running);
    const auto *error = std::get_if<AccountLoginErrorState>(&state);
    if (changed && error)
        showProblem(m_error, error->message);
    updateButton();
    if (changed && std::holds_alternative<AccountSignUpState>(state))
        accept();
}

void SignUpAlert::updateButton() {
    // The tick is set only here, so it follows m_consent. Consent given while a request runs, for
    // example, shows a ticked box but leaves the button disabled until the state changes.
    m_consentBox->setChecked(m_consent);
    m_signUp->setEnabled(m_consent && !m_running);
}
