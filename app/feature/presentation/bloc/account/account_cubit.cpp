#include "feature/presentation/bloc/account/account_cubit.h"

#include "core/error/failure.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "feature/domain/usecases/account/init_account.h"
#include "feature/domain/usecases/account/login_account.h"
#include "feature/domain/usecases/account/logout_account.h"
#include "feature/domain/usecases/account/refresh_session.h"
#include "feature/domain/usecases/account/signup_account.h"
#include "services/sse.h"

#include <QPointer>
#include <exception>

namespace {
// Login and sign-up show the service's own text when it sent one.
QString accountFailureText(const Failure &failure) {
    return failureText(failure, FailureTable::Standard, FailureTextOptions{true, false});
}

// Runs a login or sign-up request; an error the mapping did not turn into a failure (a reply
// that fails to parse, anything unforeseen) is logged and shown as a server failure, so the
// login dialog never stays disabled behind a request that will not finish.
template <typename T>
QCoro::Task<Outcome<T>> guarded(QCoro::Task<Outcome<T>> pending, const QString &what) {
    std::exception_ptr error;
    try {
        co_return co_await std::move(pending);
    } catch (...) {
        error = std::current_exception();
    }
    logger().log(what + QStringLiteral(" failed: ") + describeError(error));
    co_return ServerFailure();
}
} // namespace

AccountCubit::AccountCubit(std::shared_ptr<InitAccount> initAccount,
                           std::shared_ptr<LoginAccount> loginAccount,
                           std::shared_ptr<LogoutAccount> logoutAccount,
                           std::shared_ptr<RefreshToken> refreshToken,
                           std::shared_ptr<SignupAccount> signupAccount, QObject *parent)
    : QObject(parent)
    , m_initAccount(std::move(initAccount))
    , m_loginAccount(std::move(loginAccount))
    , m_logoutAccount(std::move(logoutAccount))
    , m_refreshToken(std::move(refreshToken))
    , m_signupAccount(std::move(signupAccount)) {}

AccountCubit::~AccountCubit() = default;

QCoro::Task<void> AccountCubit::init() {
    if (!std::holds_alternative<AccountEmptyState>(m_state) || m_initRunning)
        co_return;
    m_initRunning = true;
    QPointer<AccountCubit> self(this);
    std::shared_ptr<InitAccount> initAccount = m_initAccount;
    Outcome<AccountEntity> stored;
    std::exception_ptr error;
    try {
        stored = co_await initAccount->call();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_initRunning = false;
    if (error) {
        // Whoever waits for the stored account to be read must not wait for ever.
        emitState(AccountLogoutState{});
        std::rethrow_exception(error);
    }
    if (stored.isFailure()) {
        emitState(AccountLogoutState{});
        co_return;
    }
    Account::instance().put(stored.value());
    emitState(AccountLoginedState{stored.value()});
    connectSse();

    std::shared_ptr<RefreshToken> refreshToken = m_refreshToken;
    if (refreshToken->refreshed())
        co_return;
    const Outcome<AccountEntity> refreshed = co_await refreshToken->call();
    if (!refreshed.isFailure()) {
        Account::instance().put(refreshed.value());
        if (Sse *sse = Sse::instance(); sse && sse->login() == refreshed.value().user)
            sse->setSessionCookie(refreshed.value().session);
    } else if (refreshed.failure().kind() == FailureKind::Network) {
        logger().log(QStringLiteral("Session refresh skipped: ") +
                     refreshed.failure().message().value_or(QString()));
    } else {
        Account::instance().raiseDialogTrigger();
    }
}

QCoro::Task<bool> AccountCubit::login(QString user, QString password, bool rememberPass) {
    if (std::holds_alternative<AccountLoginState>(m_state))
        co_return true;
    emitState(AccountLoginState{});
    QPointer<AccountCubit> self(this);
    std::shared_ptr<LoginAccount> loginAccount = m_loginAccount;
    LoginAccountParams params{std::move(user), std::move(password), rememberPass};
    const Outcome<AccountEntity> outcome =
        co_await guarded(loginAccount->call(std::move(params)), QStringLiteral("Login"));
    if (!self)
        co_return true;
    if (outcome.isFailure()) {
        const QString text = accountFailureText(outcome.failure());
        emitState(AccountLoginErrorState{text});
        logger().log(QStringLiteral("Login failed: ") + text);
        co_return true;
    }
    Account::instance().put(outcome.value());
    // A stream opened earlier carries the session this login replaces (it may have been
    // refused for it); open it again with the fresh one, also for the same user.
    if (Sse *previous = Sse::instance())
        previous->close();
    connectSse();
    emitState(AccountLoginedState{outcome.value()});
    co_return true;
}

QCoro::Task<void> AccountCubit::signup(QString user, QString email, QString password,
                                       bool receiveLetters) {
    if (std::holds_alternative<AccountLoginState>(m_state))
        co_return;
    emitState(AccountLoginState{});
    QPointer<AccountCubit> self(this);
    std::shared_ptr<SignupAccount> signupAccount = m_signupAccount;
    SignupAccountParams params{std::move(user), std::move(email), std::move(password),
                               receiveLetters};
    const VoidOutcome outcome =
        co_await guarded(signupAccount->call(std::move(params)), QStringLiteral("Sign-up"));
    if (!self)
        co_return;
    if (outcome.isFailure()) {
        const QString text = accountFailureText(outcome.failure());
        emitState(AccountLoginErrorState{text});
        logger().log(QStringLiteral("Sign-up failed: ") + text);
        co_return;
    }
    connectSse();
    emitState(AccountSignUpState{});
}

QCoro::Task<void> AccountCubit::logout() {
    if (!std::holds_alternative<AccountLoginedState>(m_state) || m_logoutRunning)
        co_return;
    m_logoutRunning = true;
    QPointer<AccountCubit> self(this);
    std::shared_ptr<LogoutAccount> logoutAccount = m_logoutAccount;
    std::exception_ptr error;
    try {
        co_await logoutAccount->call();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_logoutRunning = false;
    if (error)
        std::rethrow_exception(error);
    Account &account = Account::instance();
    account.setUser(QString());
    account.setPass(QString());
    account.setSession(QString());
    if (Sse *sse = Sse::instance())
        sse->close();
    emitState(AccountLogoutState{});
}

void AccountCubit::connectSse() {
    const Account &account = Account::instance();
    // Without a session the service refuses the stream, and a refused stream stays closed
    // for the rest of the sign-in: open it only for a signed-in user.
    if (account.session().isEmpty())
        return;
    if (Sse *existing = Sse::instance()) {
        // A stream of another user must not stand for this one.
        if (existing->login() == account.user())
            return;
        existing->close();
    }
    Sse *sse =
        Sse::open(AppSettings::apiUrl(QStringLiteral("sse")), account.user(), account.session());
    connect(sse, &Sse::message, this, &AccountCubit::eventMessage);
    connect(sse, &Sse::connected, this, &AccountCubit::eventStreamConnected);
    connect(sse, &Sse::dropped, this, &AccountCubit::eventStreamDropped);
}

void AccountCubit::emitState(AccountState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
