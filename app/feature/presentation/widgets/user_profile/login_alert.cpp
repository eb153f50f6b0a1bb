/*
 * Builds the sign-in form and carries a login attempt through it. A click on the login button
 * starts submit(), which checks the fields, hands the credentials to the account cubit and waits;
 * meanwhile the cubit's state changes reach rebuild(), which locks the form and shows a refused
 * login. After a success submit() initialises the manager, starts the profile load and accepts the
 * dialog. The submitted name and password are kept, so a failure sticks only to the pair that
 * caused it. A process-wide counter answers isOpen().
 */
#include "feature/presentation/widgets/user_profile/login_alert.h"

#include "common/app_theme.h"
#include "core/platform/async_task.h"
#include "core/services/account.h"
#include "core/services/client_error_reporter.h"
#include "feature/presentation/bloc/account/account_cubit.h"
#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "feature/presentation/widgets/busy_ring.h"
#include "common/navigation_service.h"
#include "feature/presentation/bloc/profile/profile_cubit.h"
#include "feature/presentation/widgets/snack_bar.h"
#include "feature/presentation/widgets/user_profile/recovery_password_alert.h"
#include "feature/presentation/widgets/user_profile/sign_up_alert.h"
#include "l10n/app_localizations.h"
#include "main/my_app.h"

#include <QAction>
#include <QFile>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMinContentWidth = 280;
const QString kAccountPicture = QStringLiteral("assets/account-icon.svg");

// Takes a QPointer because the task does not own the dialog: one that is already destroyed is
// skipped instead of being shown.
QCoro::Task<void> showOver(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return;
    co_await NavigationService::instance().showDialogWindow(dialog.data());
}

// The shared pointer is taken by value so that the coroutine itself keeps the cubit alive until
// profileGet() has finished; the caller does not wait for it.
QCoro::Task<void> loadProfile(std::shared_ptr<ProfileCubit> profile)
{
    co_await profile->profileGet();
}

// A count and not a bool, because holders may overlap: a login dialog plus one holdOpenFlag()
// gives 2, and when either ends the remaining 1 still reads as open. Each increment therefore
// needs exactly one decrement.
int &openCount()
{
    static int count = 0;
    return count;
}

QLabel *errorLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                             .arg(QColor(AppTheme::kError).name()));
    // Starts hidden, so the layout reserves no room for it until showLoginProblem() has a text to
    // show.
    label->hide();
    return label;
}

// Sets or clears a field's message: no problem empties both the visible and the accessible text,
// so no stale message is left behind in the hidden label.
void showLoginProblem(QLabel *label, const std::optional<QString> &problem)
{
    label->setText(problem.value_or(QString()));
    label->setAccessibleName(problem.value_or(QString()));
    label->setVisible(problem.has_value());
}

// The picture of the dialog's title, or the plain account icon when the picture cannot be
// loaded (which is reported, since the picture ships with the program).
QPixmap titlePicture()
{
    QSvgRenderer renderer(QStringLiteral(":/") + kAccountPicture);
    if (renderer.isValid()) {
        QPixmap pixmap(64, 64);
        // A new pixmap has undefined content; without this fill, noise would show wherever the
        // picture is transparent.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        return pixmap;
    }
    QString message = QStringLiteral("SVG load failed: ") + kAccountPicture
                      + QStringLiteral(" — the picture is missing or unreadable");
    // The report runs on its own, so the constructor gets the fallback icon at once, in the same
    // 64 x 64 size as the picture.
    fireAndForget(ClientErrorReporter::report(std::move(message), QString()));
    return AppBarIcons::account(Qt::white).pixmap(64, 64);
}
} // namespace

// Creates the widgets first, then brings the eye and "Remember me" into line with their flags, and
// connects the account cubit last, since rebuild() uses nearly all the widgets made before. The
// account may be null: the form then still checks its input but sends nothing.
LoginAlert::LoginAlert(AccountCubit *account, ManagerCubit *manager, QWidget *parent)
    : RoundedDialog(parent)
    , m_account(account)
    , m_manager(manager)
{
    ++openCount();
    setObjectName(QStringLiteral("LoginAlert"));
    setAccessibleName(l10n(L10n::signIn));
    // The minimum covers the content and the layout's side margins of 24 on each side: 280 + 48 =
    // 328.
    setMinimumWidth(kMinContentWidth + 48);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(8);

    // Title row: the picture in the middle, the close cross at the right.
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("loginClose"));
    m_close->setIcon(AppBarIcons::close(QColor(AppTheme::kOnSurface)));
    m_close->setIconSize(QSize(14, 14));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setAccessibleName(l10n(L10n::close));
    m_close->setFocusPolicy(Qt::TabFocus);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(m_close);
    layout->addLayout(closeRow);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("loginPicture"));
    picture->setPixmap(titlePicture());
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    layout->addSpacing(8);

    const QColor muted(AppTheme::kOnSurfaceMuted);

    // The user name: Latin letters, digits and a few marks. Typing is filtered character by
    // character (an intermediate "a." on the way to "a.b" stays); the check on submit decides
    // what may be sent.
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("loginUser"));
    m_user->setPlaceholderText(l10n(L10n::username));
    m_user->setAccessibleName(l10n(L10n::username));
    m_user->addAction(AppBarIcons::account(muted), QLineEdit::LeadingPosition);
    m_user->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[@A-Za-z][@A-Za-z0-9._-]{0,19}")), m_user));
    m_user->setText(Account::instance().user());
    m_user->setMinimumHeight(40);
    layout->addWidget(m_user);
    m_userError = errorLabel(this, QStringLiteral("loginUserError"));
    layout->addWidget(m_userError);

    m_pass = new QLineEdit(this);
    m_pass->setObjectName(QStringLiteral("loginPassword"));
    m_pass->setPlaceholderText(l10n(L10n::password));
    m_pass->setAccessibleName(l10n(L10n::password));
    m_pass->addAction(AppBarIcons::lock(muted), QLineEdit::LeadingPosition);
    m_pass->setEchoMode(QLineEdit::Password);
    m_pass->setMinimumHeight(40);
    m_pass->setStyleSheet(QStringLiteral("color: white;"));
    // The eye lives in a layout inside the password field. The right text margin of 28 set below
    // keeps long passwords from running under it: 18 for the icon, 6 for the row's margin and a
    // little space.
    m_eye = new QToolButton(m_pass);
    m_eye->setObjectName(QStringLiteral("loginEye"));
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // A click on the eye must not take the focus from the password field, so typing can go on
    // right after it.
    m_eye->setFocusPolicy(Qt::NoFocus);
    m_eye->setIconSize(QSize(18, 18));
    auto *passRow = new QHBoxLayout(m_pass);
    passRow->setContentsMargins(0, 0, 6, 0);
    passRow->addStretch(1);
    passRow->addWidget(m_eye);
    m_pass->setTextMargins(0, 0, 28, 0);
    layout->addWidget(m_pass);
    m_passError = errorLabel(this, QStringLiteral("loginPasswordError"));
    layout->addWidget(m_passError);

    m_rememberPass = Account::instance().remember();
    m_remember = new QPushButton(this);
    m_remember->setObjectName(QStringLiteral("loginRemember"));
    m_remember->setFlat(true);
    m_remember->setCursor(Qt::PointingHandCursor);
    m_remember->setAutoDefault(false);
    m_remember->setIconSize(QSize(20, 20));
    m_remember->setText(l10n(L10n::rememberMe));
    m_remember->setAccessibleName(m_remember->text());
    // A checkable button flips its own state before clicked() is emitted; the handler flips
    // m_rememberPass and updateRemember() then writes that flag back, so the two stay equal.
    m_remember->setCheckable(true);
    m_remember->installEventFilter(this);
    layout->addWidget(m_remember, 0, Qt::AlignLeft);

    m_login = new QPushButton(this);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setMinimumHeight(50);
    m_login->setCursor(Qt::PointingHandCursor);
    m_login->setAutoDefault(false);
    const QString loginText = l10n(L10n::signOn);
    // The button itself has no text, as its caption is a child label beside the ring; assistive
    // tools need the name set here.
    m_login->setAccessibleName(loginText);
    m_login->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                          " border-radius: 8px; font-weight: bold; outline: none; }"
                                          " QPushButton:disabled { background: %3; }")
                               .arg(QColor(AppTheme::kPrimary).name(),
                                    QColor(AppTheme::kOnPrimary).name(),
                                    QColor(AppTheme::kOutline).name()));
    auto *loginRow = new QHBoxLayout(m_login);
    loginRow->setContentsMargins(12, 0, 12, 0);
    loginRow->addStretch(1);
    m_ring = new BusyRing(20, 3, QColor(AppTheme::kOnPrimary), m_login);
    m_ring->hide();
    loginRow->addWidget(m_ring);
    auto *loginLabel = new QLabel(loginText, m_login);
    // Without this the label would be the widget under the mouse in the middle of the button;
    // clicks have to reach the button below it.
    loginLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    loginLabel->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; background: none;")
                                  .arg(QColor(AppTheme::kOnPrimary).name()));
    loginRow->addWidget(loginLabel);
    loginRow->addStretch(1);
    layout->addSpacing(8);
    layout->addWidget(m_login);

    // Makes the two text links under the login button. The disabled colour is needed for the
    // sign-up link, which rebuild() switches off during a login.
    auto linkButton = [this](const QString &text, const QString &name) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(text);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none;"
                                             " background: transparent; }"
                                             " QPushButton:disabled { color: %2; }"
                                             " QPushButton:focus { text-decoration: underline; }")
                                  .arg(QColor(AppTheme::kPrimary).name(),
                                       QColor(AppTheme::kOnSurfaceMuted).name()));
        return button;
    };
    m_signUp = linkButton(l10n(L10n::signUpLink), QStringLiteral("loginSignUp"));
    m_forgot = linkButton(l10n(L10n::forgotPasswordLink), QStringLiteral("loginForgot"));
    auto *links = new QHBoxLayout;
    links->addWidget(m_signUp);
    links->addStretch(1);
    links->addWidget(m_forgot);
    layout->addLayout(links);
    connect(m_signUp, &QPushButton::clicked, this, [this] {
        auto *signUp = new SignUpAlert(m_account, this);
        // The new account is not signed in: it logs in here, with the name it just chose.
        connect(signUp, &QDialog::accepted, this, [this, signUp] {
            // The sender is still alive while it emits accepted(), so its name field can be read
            // here; the handler is dropped if this dialog goes first.
            m_user->setText(signUp->userField()->text());
            m_pass->clear();
            m_pass->setFocus(Qt::OtherFocusReason);
        });
        fireAndForget(showOver(signUp));
    });
    connect(m_forgot, &QPushButton::clicked, this, [this] {
        auto *recovery = new RecoveryPasswordAlert(this);
        // Back here with a new password: said so, and the password field waits for it.
        connect(recovery, &QDialog::accepted, this, [this] {
            m_pass->clear();
            m_pass->setFocus(Qt::OtherFocusReason);
            SnackBar::show(this, l10n(L10n::passwordRecovered));
        });
        fireAndForget(showOver(recovery));
    });

    updateEye();
    updateRemember();

    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_passwordHidden = !m_passwordHidden;
        updateEye();
    });
    connect(m_remember, &QPushButton::clicked, this, [this] {
        m_rememberPass = !m_rememberPass;
        updateRemember();
    });
    // With a validator set, QLineEdit emits returnPressed only for acceptable input, so Enter in
    // an empty name field leaves the focus where it is.
    connect(m_user, &QLineEdit::returnPressed, this, [this] { m_pass->setFocus(); });
    // Enter in the password field leads straight to the login; Tab stops at "Remember me" on
    // the way, so that it can be toggled from the keyboard.
    connect(m_pass, &QLineEdit::returnPressed, this, [this] {
        (m_login->isEnabled() ? static_cast<QWidget *>(m_login) : m_remember)
            ->setFocus(Qt::OtherFocusReason);
    });
    connect(m_login, &QPushButton::clicked, this, [this] { fireAndForget(submit()); });
    if (m_account) {
        // Using this dialog as the context ends the connection when it is destroyed, so a cubit
        // that outlives it does not call into a dead object.
        connect(m_account, &AccountCubit::stateChanged, this,
                [this](const AccountState &state) { rebuild(state); });
        // Picks up the state the cubit is already in, such as a login still running, without
        // treating an old failure as new.
        rebuild(m_account->state(), false);
    }
    m_user->setFocus();
}

// Gives back the count taken by the constructor; a hidden dialog that still exists keeps isOpen()
// true.
LoginAlert::~LoginAlert()
{
    --openCount();
}

bool LoginAlert::isOpen()
{
    return openCount() > 0;
}

// Raises the same counter as an open login dialog does. The caller must match it with one
// releaseOpenFlag(), or isOpen() stays true for the rest of the process.
void LoginAlert::holdOpenFlag()
{
    ++openCount();
}

void LoginAlert::releaseOpenFlag()
{
    --openCount();
}

// Compiled once, on first use. The lookahead tests the last character and the rest tests the first
// one and the length: "a.b" matches, while "ab." passes the typing filter of the field but fails
// here because it ends in a dot.
const QRegularExpression &LoginAlert::loginPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.*[@A-Za-z0-9]$)[@A-Za-z][@A-Za-z\\d._-]{0,19}$"));
    return pattern;
}

QString LoginAlert::emptyText()
{
    return l10n(L10n::fieldEmpty);
}

QString LoginAlert::tooShortText()
{
    return l10n(L10n::loginTooShort);
}

QString LoginAlert::patternText()
{
    return l10n(L10n::loginPatternText);
}

QString LoginAlert::invalidCredentialsText()
{
    return l10n(L10n::invalidLogin);
}

// Returns the first problem found, from the simplest to the most specific: "" is empty, "a." is
// too short, "ab." breaks the pattern, "a.b" passes. The length check makes 3 the real minimum,
// although the pattern alone would accept one character.
std::optional<QString> LoginAlert::userProblem() const
{
    const QString user = m_user->text();
    if (user.isEmpty())
        return emptyText();
    if (user.size() < 3)
        return tooShortText();
    if (!loginPattern().match(user).hasMatch())
        return patternText();
    return std::nullopt;
}

// A refused login is blamed on the exact pair that was sent. After "bob" with "abc" fails,
// validate() reports it as long as both fields are unchanged; with "abcd" in the password field
// the same call finds no problem.
std::optional<QString> LoginAlert::passwordProblem() const
{
    if (m_pass->text().isEmpty())
        return emptyText();
    if (m_loginFailed && m_user->text() == m_submittedUser && m_pass->text() == m_submittedPass)
        return invalidCredentialsText();
    return std::nullopt;
}

bool LoginAlert::validate()
{
    // Both checks run before either result is used, so an empty form shows both messages at once
    // instead of one per attempt.
    const std::optional<QString> user = userProblem();
    const std::optional<QString> pass = passwordProblem();
    showLoginProblem(m_userError, user);
    showLoginProblem(m_passError, pass);
    return !user && !pass;
}

// Sends the login and finishes the sign-in. The dialog may be destroyed during either wait, so
// what is needed afterwards is copied into locals first, and the dialog is reached only through
// the guarded pointer.
QCoro::Task<void> LoginAlert::submit()
{
    // A new attempt is checked without the previous failure.
    m_loginFailed = false;
    if (!validate() || !m_account)
        co_return;
    // Must be stored before login() is called: a failure reaches rebuild() through the state
    // change, and the check there compares the fields with these two.
    m_submittedUser = m_user->text();
    m_submittedPass = m_pass->text();

    QPointer<LoginAlert> self(this);
    AccountCubit *account = m_account;
    ManagerCubit *manager = m_manager;
    QString user = m_submittedUser;
    QString pass = m_submittedPass;
    // Copied before the wait, because the "Remember me" button stays enabled during a login;
    // toggling it then affects only a later attempt.
    const bool remember = m_rememberPass;
    co_await account->login(std::move(user), std::move(pass), remember);
    // Nothing is shown here on failure; rebuild() has that task, driven by the cubit's error
    // state.
    if (!std::holds_alternative<AccountLoginedState>(account->state()))
        co_return;
    // Awaited before the dialog closes, so whoever reacts to accepted() finds this call already
    // finished. Without a manager the step is skipped.
    if (manager) {
        std::optional<QLocale> locale = QLocale(AppLocalizations::current().localeName());
        co_await manager->init(std::move(locale));
    }
    // The profile of the user who just signed in; the dialog does not wait for it.
    MyApp *root = MyApp::of(self ? self.data() : nullptr);
    if (root && root->isRegistered<ProfileCubit>())
        fireAndForget(loadProfile(root->provided<ProfileCubit>()));
    // The user may have closed the dialog during the waits; accepting a hidden one would report a
    // second result after the rejection.
    if (self && self->isVisible())
        self->accept();
}

// Maps the account state to the form. The name, password, login button and sign-up link are locked
// exactly while the state is AccountLoginState, and any other state unlocks them, so each outcome
// gives the form back.
void LoginAlert::rebuild(const AccountState &state, bool changed)
{
    const bool running = std::holds_alternative<AccountLoginState>(state);
    m_user->setEnabled(!running);
    m_pass->setEnabled(!running);
    m_login->setEnabled(!running);
    m_signUp->setEnabled(!running);
    m_ring->setVisible(running);
    if (changed && std::holds_alternative<AccountLoginErrorState>(state)) {
        // Has to be set before validate(), since passwordProblem() gives the refusal text only
        // when this flag is on.
        m_loginFailed = true;
        validate();
        // The fields were disabled while the request ran, which moved the focus away; the
        // password is what the user most likely has to type again.
        m_pass->setFocus(Qt::OtherFocusReason);
        m_pass->selectAll();
    }
}

void LoginAlert::updateEye()
{
    m_pass->setEchoMode(m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while hidden (press to show), a crossed-out one while shown.
    m_eye->setIcon(AppBarIcons::eye(QColor(AppTheme::kOnSurfaceMuted), !m_passwordHidden));
    // The name tells what a press will do, not the present state: a hidden password offers "show".
    const QString name = m_passwordHidden
                             ? l10n(L10n::showPassword)
                             : l10n(L10n::hidePassword);
    m_eye->setAccessibleName(name);
    m_eye->setToolTip(name);
}

void LoginAlert::updateRemember()
{
    const QColor color = m_rememberPass ? QColor(Qt::white) : QColor(AppTheme::kOnSurfaceMuted);
    // setChecked() emits toggled() but not clicked(), so this call does not run the click handler
    // again.
    m_remember->setChecked(m_rememberPass);
    m_remember->setIcon(AppBarIcons::checkBox(color, m_rememberPass));
    m_remember->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 16px;"
                                             " border: none; background: transparent;"
                                             " text-align: left; }")
                                  .arg(color.name()));
}

bool LoginAlert::eventFilter(QObject *watched, QEvent *event)
{
    // No button of this dialog is a default one (Enter in a field only moves on); the focused
    // button takes Enter itself, as on every rounded dialog.
    return RoundedDialog::eventFilter(watched, event);
}

