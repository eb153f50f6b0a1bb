/*
 * Leads the user through a password reset in one dialog: e-mail, code, new password, success. The
 * widgets of all steps exist from the start, and rebuild() shows the ones that fit the step, the
 * loading flag and the error flag. submit() checks the current step, awaits its request and either
 * moves on through setStep() or shows the error line and stays. The token from the e-mail step is
 * kept and sent with both later requests.
 */
#include "feature/presentation/widgets/user_profile/recovery_password_alert.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"
#include "feature/data/datasourses/account_remote_data_source.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "l10n/app_localizations.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

using namespace AccountDialogParts;

namespace {
// The password step is taller because it shows two fields, each with its own problem line; the
// other steps share one height.
constexpr int kRecoveryWidth = 325;
constexpr int kRecoveryHeight = 300;
constexpr int kPasswordHeight = 400;

QPixmap shield() {
    // A shield with a check mark inside.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath outline;
    // The outline is symmetric about x = 32: from the top point to the right shoulder at 54, down
    // to the tip at (32, 58), up to the left shoulder at 10, and closed back to the top.
    outline.moveTo(32, 6);
    outline.lineTo(54, 14);
    outline.cubicTo(54, 36, 46, 50, 32, 58);
    outline.cubicTo(18, 50, 10, 36, 10, 14);
    outline.closeSubpath();
    painter.drawPath(outline);
    painter.drawPolyline(QPolygonF({QPointF(22, 32), QPointF(29, 39), QPointF(43, 25)}));
    return pixmap;
}
} // namespace

// A caller may pass its own data source; with none given, the dialog makes one over a new
// GuardedHttpClient. It is held as a shared pointer so that a running request can keep it alive.
RecoveryPasswordAlert::RecoveryPasswordAlert(QWidget *parent,
                                             std::shared_ptr<AccountRemoteDataSource> remote)
    : RoundedDialog(parent)
    , m_remote(remote ? std::move(remote)
                      : std::make_shared<AccountRemoteDataSourceImpl>(
                            std::make_shared<GuardedHttpClient>())) {
    setObjectName(QStringLiteral("RecoveryPasswordAlert"));
    setAccessibleName(l10n(L10n::forgotPasswordLink));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(8);

    m_close = closeCross(this, 14);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(m_close);
    layout->addLayout(top);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);

    m_email = textField(l10n(L10n::recoveryEmailLabel), this, QStringLiteral("recoveryEmail"));
    m_emailProblem = AccountDialogParts::errorLine(this, QStringLiteral("recoveryEmailProblem"));
    m_code = textField(l10n(L10n::recoveryCodeLabel), this, QStringLiteral("recoveryCode"));
    m_code->addAction(QIcon(shield()), QLineEdit::LeadingPosition);
    m_codeProblem = AccountDialogParts::errorLine(this, QStringLiteral("recoveryCodeProblem"));
    m_password =
        textField(l10n(L10n::recoveryPasswordLabel), this, QStringLiteral("recoveryPassword"));
    m_eye = addEyeToggle(m_password);
    m_passwordProblem =
        AccountDialogParts::errorLine(this, QStringLiteral("recoveryPasswordProblem"));
    m_confirm =
        textField(l10n(L10n::recoveryConfirmLabel), this, QStringLiteral("recoveryConfirm"));
    // The second field has no eye of its own, so it is hidden here and later follows the first
    // one's mode.
    m_confirm->setEchoMode(QLineEdit::Password);
    m_confirmProblem =
        AccountDialogParts::errorLine(this, QStringLiteral("recoveryConfirmProblem"));
    // The order of the pairs is the order on screen, each problem line directly under its field.
    // Hidden widgets take no room, so the fields of other steps leave no gaps.
    for (auto [field, problem] : {std::pair{m_email, m_emailProblem},
                                  {m_code, m_codeProblem},
                                  {m_password, m_passwordProblem},
                                  {m_confirm, m_confirmProblem}}) {
        layout->addWidget(field);
        layout->addWidget(problem);
        connect(field, &QLineEdit::returnPressed, this, [this, field] {
            // The new password is typed twice: Enter in the first field leads to the second.
            if (field == m_password && m_confirm->text().isEmpty())
                m_confirm->setFocus(Qt::OtherFocusReason);
            else
                fireAndForget(submit());
        });
    }

    m_successText = new QLabel(l10n(L10n::recoverySuccess), this);
    m_successText->setWordWrap(true);
    m_successText->setAlignment(Qt::AlignCenter);
    m_successText->setStyleSheet(QStringLiteral("color: %1; font-size: 22px; font-weight: bold;")
                                     .arg(QColor(AppTheme::kPrimary).name()));
    layout->addWidget(m_successText);

    m_errorLine = new QLabel(l10n(L10n::recoveryError), this);
    m_errorLine->setObjectName(QStringLiteral("recoveryError"));
    m_errorLine->setAlignment(Qt::AlignCenter);
    m_errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::kError).name()));
    layout->addWidget(m_errorLine);
    layout->addStretch(1);

    m_ring = new BusyRing(32, 3, QColor(AppTheme::kPrimary), this);
    layout->addWidget(m_ring, 0, Qt::AlignCenter);
    m_confirmButton =
        primaryButton(l10n(L10n::recoveryConfirm), this, QStringLiteral("recoveryConfirmButton"));
    layout->addWidget(m_confirmButton);

    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        // One eye for both fields.
        m_passwordHidden = !m_passwordHidden;
        setTextHidden(m_password, m_eye, m_passwordHidden);
        // Copied after setTextHidden() has changed the first field, so both fields show or hide
        // their text together.
        m_confirm->setEchoMode(m_password->echoMode());
    });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { fireAndForget(submit()); });
    // This first pass hides whatever does not belong to the starting step; it needs every widget
    // above to exist.
    rebuild();
}

RecoveryPasswordAlert::~RecoveryPasswordAlert() = default;

// Gives the problem line that belongs to a field, or null for a field that is not one of the four,
// so callers have to allow for null.
QLabel *RecoveryPasswordAlert::problemOf(QLineEdit *field) const {
    if (field == m_email)
        return m_emailProblem;
    if (field == m_code)
        return m_codeProblem;
    if (field == m_password)
        return m_passwordProblem;
    if (field == m_confirm)
        return m_confirmProblem;
    return nullptr;
}

// Checks only the fields of the current step, updates their problem lines and returns true when
// the step may be sent.
bool RecoveryPasswordAlert::validate() {
    auto empty = [&](QLineEdit *field) -> std::optional<QString> {
        if (field->text().isEmpty())
            return l10n(L10n::recoveryFieldEmpty);
        return std::nullopt;
    };
    switch (m_step) {
    case DialogState::email: {
        const auto problem = empty(m_email);
        showProblem(m_emailProblem, problem);
        return !problem;
    }
    case DialogState::code: {
        const auto problem = empty(m_code);
        showProblem(m_codeProblem, problem);
        return !problem;
    }
    case DialogState::password: {
        // Each field is checked against the other, so both lines can speak at once: with "abc" in
        // the first and nothing in the second, the first says that they differ and the second that
        // it is empty.
        auto check = [&](QLineEdit *field, QLineEdit *other) -> std::optional<QString> {
            if (auto problem = empty(field))
                return problem;
            if (field->text() != other->text())
                return l10n(L10n::recoveryPasswordsDiffer);
            return std::nullopt;
        };
        const auto password = check(m_password, m_confirm);
        const auto confirm = check(m_confirm, m_password);
        showProblem(m_passwordProblem, password);
        showProblem(m_confirmProblem, confirm);
        return !password && !confirm;
    }
    // Nothing is left to send once the password has been changed.
    case DialogState::success:
        return false;
    }
    return false;
}

// Runs the request of the current step. Locals hold what the code needs across the wait, and no
// member may be touched after it until the guarded pointer has been tested.
QCoro::Task<void> RecoveryPasswordAlert::submit() {
    // The loading check matters because only the button is hidden during a request: the fields
    // stay enabled, and Enter in one of them would otherwise send the step twice.
    if (m_loading || m_step == DialogState::success || !validate())
        co_return;
    setLoading(true);
    QPointer<RecoveryPasswordAlert> self(this);
    // This copy keeps the data source alive until the request ends, even if the dialog is
    // destroyed meanwhile.
    std::shared_ptr<AccountRemoteDataSource> remote = m_remote;
    const DialogState step = m_step;
    const QString token = m_token;
    bool ok = false;
    QString newToken;
    // The exception is kept and dealt with after the try block, so that the test for a destroyed
    // dialog comes before the log and the error line.
    std::exception_ptr error;
    try {
        switch (step) {
        case DialogState::email: {
            const TokenModel answer = co_await remote->sendEmailForRecovery(m_email->text());
            newToken = answer.token;
            break;
        }
        // This step yields no new token; the one from the e-mail step goes on to the password
        // step.
        case DialogState::code:
            co_await remote->validateRecoveryCode(m_code->text(), token);
            break;
        case DialogState::password:
            co_await remote->recoverPassword(m_password->text(), token);
            break;
        case DialogState::success:
            break;
        }
        ok = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!ok) {
        // The reason goes to the log (never the input: it may be a password or a code).
        logger().log(QStringLiteral("Password recovery step failed: ") + describeError(error));
        // The step does not change, so the user can correct the input and send it again.
        showError();
    } else if (step == DialogState::email) {
        // Stored before the step changes, since the code step needs it for its request.
        m_token = newToken;
        setStep(DialogState::code);
    } else if (step == DialogState::code) {
        setStep(DialogState::password);
    } else if (step == DialogState::password) {
        setStep(DialogState::success);
        // With the dialog as context, the timer is dropped if the dialog is destroyed before it
        // fires.
        QTimer::singleShot(kAutoCloseMs, Qt::PreciseTimer, this, &QDialog::accept);
    }
    setLoading(false);
}

// Listeners of stepChanged() are told last, when the step and the widgets already agree.
void RecoveryPasswordAlert::setStep(DialogState step) {
    m_step = step;
    rebuild();
    Q_EMIT stepChanged(step);
}

void RecoveryPasswordAlert::setLoading(bool loading) {
    m_loading = loading;
    rebuild();
}

// Shows the error line for kErrorMs, counted from the latest failure. If a second error comes
// while the first timer runs, the counter goes from 1 to 2; the first timer then finds 1 and does
// nothing, and only the second one hides the line.
void RecoveryPasswordAlert::showError() {
    m_error = true;
    const quint64 generation = ++m_errorGeneration;
    rebuild();
    QTimer::singleShot(kErrorMs, Qt::PreciseTimer, this, [this, generation] {
        if (generation != m_errorGeneration)
            return;
        m_error = false;
        rebuild();
    });
}

// Derives the whole look from m_step, m_loading and m_error, so it can be called repeatedly and
// must be called after any of them changes.
void RecoveryPasswordAlert::rebuild() {
    const bool success = m_step == DialogState::success;
    setFixedSize(kRecoveryWidth, m_step == DialogState::password ? kPasswordHeight : kRecoveryHeight);
    m_close->setVisible(!success);
    m_icon->setPixmap(success ? AppBarIcons::check(QColor(AppTheme::kPrimary)).pixmap(80, 80)
                              : shield());
    const bool email = m_step == DialogState::email;
    const bool code = m_step == DialogState::code;
    const bool password = m_step == DialogState::password;
    m_email->setVisible(email);
    m_code->setVisible(code);
    m_password->setVisible(password);
    m_confirm->setVisible(password);
    // Problem lines are only hidden here, never shown: validate() shows them, and those of the
    // current step survive a rebuild.
    if (!email)
        m_emailProblem->hide();
    if (!code)
        m_codeProblem->hide();
    if (!password) {
        m_passwordProblem->hide();
        m_confirmProblem->hide();
    }
    m_successText->setVisible(success);
    m_errorLine->setVisible(m_error);
    m_ring->setVisible(m_loading);
    // The ring and the button take turns; on success neither is needed, as the dialog closes by
    // itself.
    m_confirmButton->setVisible(!m_loading && !success);
    if (email)
        m_email->setFocus();
    else if (code)
        m_code->setFocus();
    else if (password)
        m_password->setFocus();
}
