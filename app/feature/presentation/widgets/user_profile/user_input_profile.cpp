/*
 * Draws one section of the profile page, either the personal data or the password change, with
 * input fields, problem lines and a submit button. The labels chosen in the constructor drive the
 * rest: buildEntries() turns them into fields and field() finds those again for submit(). Requests
 * go to the section's cubit and are not awaited; results return through stateChanged, where a
 * loaded profile rebuilds the fields and showProfileError() or showPassChange() reports the
 * outcome. m_fields and m_problems run in parallel and are refilled together.
 */
#include "feature/presentation/widgets/user_profile/user_input_profile.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/services/profile.h"
#include "feature/presentation/bloc/pass_change/pass_change_cubit.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"
#include "feature/presentation/widgets/user_profile/account_validation.h"
#include "feature/presentation/widgets/user_profile/profile_buttons.h"
#include "feature/presentation/widgets/user_profile/verification_phone_alert.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// A centred line edit whose label serves as placeholder, accessible name and lookup key for
// UserInputProfile. The eye button is created only when hidden is true, so m_eye is not assigned
// here otherwise.
UserProfileTextField::UserProfileTextField(const QString &label, bool hidden, QWidget *parent)
    : QLineEdit(parent)
    , m_label(label) {
    setObjectName(QStringLiteral("profileField"));
    setPlaceholderText(label);
    setAccessibleName(label);
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(52);
    setStyleSheet(QStringLiteral("QLineEdit { color: white; font-size: 20px; background: %1;"
                                 " border: 1px solid transparent; border-radius: 12px; }"
                                 " QLineEdit:focus { background: %2; border: 1px solid %3; }")
                      .arg(QColor(AppTheme::kPageBackground).name(),
                           QColor(AppTheme::kPageBackground).darker(130).name(),
                           QColor(AppTheme::kPrimary).name()));
    if (hidden) {
        m_eye = AccountDialogParts::addEyeToggle(this);
        connect(m_eye, &QToolButton::clicked, this, [this] {
            AccountDialogParts::setTextHidden(this, m_eye, echoMode() == QLineEdit::Normal);
        });
    }
}

UserInputProfile::UserInputProfile(Kind kind, Holders holders, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_holders(holders) {
    setObjectName(kind == Kind::personal ? QStringLiteral("personalSection")
                                         : QStringLiteral("passwordSection"));
    setFixedWidth(kWidth);
    if (kind == Kind::personal) {
        m_title = l10n(L10n::personalInformation);
        // The order has to match the values array in buildEntries(), which is indexed by the
        // label's position: 0 is the name, 3 the phone.
        m_labels = {l10n(L10n::name), l10n(L10n::surname), l10n(L10n::profileEmail),
                    l10n(L10n::phone)};
    } else {
        m_title = l10n(L10n::changePassword);
        m_labels = {l10n(L10n::oldPassword), l10n(L10n::newPassword), l10n(L10n::repeatPassword)};
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *title = new QLabel(m_title, this);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 26px;"));
    layout->addWidget(title);
    // The rows get a layout of their own, so buildEntries() can empty it without touching the
    // title, the error line or the button.
    m_entries = new QVBoxLayout;
    m_entries->setSpacing(6);
    layout->addLayout(m_entries);
    m_error = AccountDialogParts::errorLine(this, QStringLiteral("sectionError"));
    layout->addWidget(m_error);

    auto *bottom = new QHBoxLayout;
    if (kind == Kind::password) {
        m_feedbackRing = new BusyRing(20, 3, QColor(AppTheme::kPrimary), this);
        m_feedbackRing->hide();
        bottom->addWidget(m_feedbackRing);
        m_feedback = new QLabel(this);
        m_feedback->setObjectName(QStringLiteral("passChangeFeedback"));
        m_feedback->hide();
        bottom->addWidget(m_feedback);
    }
    bottom->addStretch(1);
    m_refresh = ProfileButtons::rounded(l10n(L10n::refresh), this, QSize(130, 34), 18, 14);
    m_refresh->setObjectName(QStringLiteral("sectionRefresh"));
    bottom->addWidget(m_refresh);
    layout->addLayout(bottom);

    // Needs m_labels and m_entries in place, so it cannot move further up.
    buildEntries();
    connect(m_refresh, &QPushButton::clicked, this, &UserInputProfile::submit);
    if (kind == Kind::personal) {
        connect(&Profile::instance(), &Profile::dialogTriggerChanged, this,
                [this] { buildEntries(); });
        if (m_holders.profile) {
            connect(m_holders.profile, &ProfileCubit::stateChanged, this,
                    [this](const ProfileState &state) {
                        // A loaded (or saved and reloaded) profile is what the fields show.
                        if (std::holds_alternative<ProfileLoadedState>(state))
                            buildEntries();
                        showProfileError();
                    });
            showProfileError();
        }
    } else if (m_holders.passChange) {
        connect(m_holders.passChange, &PassChangeCubit::stateChanged, this,
                [this] { showPassChange(); });
        // Shows a state reached before this section connected, such as a change still in progress.
        showPassChange();
    }
}

void UserInputProfile::buildEntries() {
    // Unsaved edits go: the fields show what Profile holds now.
    while (QLayoutItem *item = m_entries->takeAt(0)) {
        // takeAt() hands over only the layout item, so the widget needs its own deletion. That is
        // deferred because the rebuild may be running inside a signal of one of these fields, for
        // instance Enter leading through submit() to a new state.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_fields.clear();
    m_problems.clear();
    m_verify = nullptr;
    const Profile &profile = Profile::instance();
    const QString phoneLabel = l10n(L10n::phone);
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        const QString &label = m_labels.at(i);
        // With no stored phone number the fourth label yields a verification button instead of a
        // field, so m_fields and m_problems then hold three entries each and field() returns null
        // for the phone.
        if (m_kind == Kind::personal && label == phoneLabel && profile.phone().isEmpty()) {
            m_verify =
                ProfileButtons::rounded(l10n(L10n::verification), this, QSize(434, 56), 50, 18);
            m_verify->setObjectName(QStringLiteral("verificationButton"));
            connect(m_verify, &QPushButton::clicked, this, [this] {
                auto *alert = new VerificationPhoneAlert(m_holders.account, m_holders.manager,
                                                         m_holders.profile, window());
                // The lambda must capture nothing: parameters are copied into the coroutine frame,
                // while captures would die with the temporary closure at the end of this
                // statement. The weak pointer covers an alert deleted before it is shown.
                fireAndForget([](QPointer<QDialog> dialog) -> QCoro::Task<void> {
                    if (dialog)
                        co_await NavigationService::instance().showDialogWindow(dialog.data());
                }(alert));
            });
            m_entries->addWidget(m_verify, 0, Qt::AlignHCenter);
            continue;
        }
        auto *field = new UserProfileTextField(label, m_kind == Kind::password, this);
        if (m_kind == Kind::personal) {
            const QString values[] = {profile.firstName(), profile.lastName(), profile.email(),
                                      profile.phone()};
            field->setText(values[i]);
        }
        connect(field, &QLineEdit::returnPressed, this, &UserInputProfile::submit);
        auto *problem = AccountDialogParts::errorLine(this, QStringLiteral("fieldProblem"));
        m_entries->addWidget(field);
        m_entries->addWidget(problem);
        m_fields.append(field);
        m_problems.append(problem);
    }
}

UserProfileTextField *UserInputProfile::field(const QString &label) const {
    for (UserProfileTextField *field : m_fields) {
        if (field->label() == label)
            return field;
    }
    return nullptr;
}

QLabel *UserInputProfile::problemOf(const UserProfileTextField *field) const {
    // The cast only lets a const pointer be compared with the stored ones. A field from before the
    // last rebuild is no longer in the list and gives null.
    const qsizetype index = m_fields.indexOf(const_cast<UserProfileTextField *>(field));
    return index >= 0 ? m_problems.at(index) : nullptr;
}

bool UserInputProfile::validate() {
    const QString newPasswordLabel = l10n(L10n::newPassword);
    bool valid = true;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        UserProfileTextField *field = m_fields.at(i);
        // The flag is true for the new password alone; the old and the repeated one are checked
        // with false, as are the personal fields.
        const auto problem = AccountValidation::profileFieldProblem(
            field->text(), m_kind == Kind::password && field->label() == newPasswordLabel);
        AccountDialogParts::showProblem(m_problems.at(i), problem);
        // There is no early exit, so every field gets its problem line updated in one pass.
        valid = valid && !problem;
    }
    return valid;
}

void UserInputProfile::submit() {
    if (!validate())
        return;
    // A missing field reads as an empty string, so a profile without a phone number is sent with
    // an empty fourth argument.
    auto text = [this](const QString &label) {
        UserProfileTextField *field = this->field(label);
        return field ? field->text() : QString();
    };
    if (m_kind == Kind::personal) {
        if (m_holders.profile)
            fireAndForget(m_holders.profile->profileUpdate(
                text(l10n(L10n::name)), text(l10n(L10n::surname)), text(l10n(L10n::profileEmail)),
                text(l10n(L10n::phone))));
        return;
    }
    const QString newPassword = text(l10n(L10n::newPassword));
    if (newPassword != text(l10n(L10n::repeatPassword)) || !m_holders.passChange)
        return;
    fireAndForget(m_holders.passChange->passwordChange(text(l10n(L10n::oldPassword)), newPassword));
    // The typed passwords do not stay in the form once the request has been handed over, whatever
    // its outcome; a retry starts from empty fields.
    for (UserProfileTextField *field : m_fields)
        field->clear();
}

// Requires a profile cubit, which the constructor checks before calling or connecting it. The
// error line lies outside m_entries, so a rebuild of the fields just before does not lose it.
void UserInputProfile::showProfileError() {
    const ProfileState &state = m_holders.profile->state();
    // The last error stays while a request runs, until a success or another error replaces it.
    if (const auto *error = std::get_if<ProfileErrorState>(&state))
        AccountDialogParts::showProblem(m_error, error->message);
    else if (std::holds_alternative<ProfileLoadedState>(state) ||
             std::holds_alternative<ProfileUpdatedState>(state))
        AccountDialogParts::showProblem(m_error, std::nullopt);
}

// Runs only for a password section with a cubit: it uses the holder, the ring and the label
// without null checks.
void UserInputProfile::showPassChange() {
    const PassChangeState &state = m_holders.passChange->state();
    m_feedbackRing->setVisible(std::holds_alternative<PassChangeLoading>(state));
    if (std::holds_alternative<PassChangeSuccess>(state)) {
        // Also along the bottom of the page, where it is seen wherever the user looks.
        SnackBar::show(window(), l10n(L10n::passwordChanged));
        m_feedback->setText(QStringLiteral("✔ ") + l10n(L10n::passwordChanged));
        m_feedback->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor(AppTheme::kPrimary).name()));
        m_feedback->show();
    } else if (std::holds_alternative<PassChangeError>(state)) {
        m_feedback->setText(QStringLiteral("✖ ") + l10n(L10n::passwordChangeFailed));
        m_feedback->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor(AppTheme::kError).name()));
        m_feedback->show();
    } else {
        // Covers loading too, so the result of the previous attempt disappears while a new one
        // runs.
        m_feedback->hide();
    }
}
