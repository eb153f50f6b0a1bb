/*
 * Runs profile loads and saves as coroutines and publishes each step through emitState, which
 * stores the state before signalling it. A successful save goes straight on into a load, so it
 * ends in a loaded or an error state. A save denied for the session leaves its fields in
 * m_awaitingLogin, and the next session change either sends them again or drops them. After a
 * wait, a QPointer shows whether the cubit still exists before a member is touched.
 */
#include "feature/presentation/bloc/profile/profile_cubit.h"

#include "core/error/failure.h"
#include "core/platform/async_task.h"
#include "core/platform/logger.h"
#include "core/services/account.h"
#include "core/services/profile.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"

#include <QPointer>
#include <QTimer>

namespace {
QString profileFailureText(const Failure &failure) {
    return failureText(failure, FailureTable::Standard, FailureTextOptions{true, false});
}
} // namespace

ProfileCubit::ProfileCubit(std::shared_ptr<GetProfile> getProfile,
                           std::shared_ptr<UpdateProfile> updateProfile, QObject *parent)
    : QObject(parent)
    , m_getProfile(std::move(getProfile))
    , m_updateProfile(std::move(updateProfile)) {
    connect(&Account::instance(), &Account::sessionChanged, this, &ProfileCubit::retryAfterLogin);
}

void ProfileCubit::retryAfterLogin(const QString &session) {
    if (!m_awaitingLogin)
        return;
    // Taken out before anything else, so one refusal leads to at most one retry: a second call
    // finds the optional empty and returns. If the retried save is denied too, it can store its
    // fields afresh.
    auto fields = std::move(*m_awaitingLogin);
    m_awaitingLogin.reset();
    // Signed out: the save is not made for whoever signs in next.
    if (session.isEmpty())
        return;
    fireAndForget(profileUpdate(std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                                std::move(fields[3])));
}

ProfileCubit::~ProfileCubit() = default;

QCoro::Task<ProfileState> ProfileCubit::profileGet() {
    QPointer<ProfileCubit> self(this);
    // The local shared pointer keeps the use case alive during the wait, even if the cubit is
    // destroyed meanwhile.
    std::shared_ptr<GetProfile> getProfile = m_getProfile;
    const Outcome<ProfileEntity> outcome = co_await getProfile->call();
    if (!self)
        co_return ProfileState{ProfileEmptyState{}};
    emitState(ProfileEmptyState{});
    if (outcome.isFailure()) {
        const QString text = profileFailureText(outcome.failure());
        emitState(ProfileErrorState{text});
        logger().log(QStringLiteral("Profile get error:") + text);
    } else {
        // Handed over before the state goes out, so a listener that reads Profile on the loaded
        // state finds the new data.
        Profile::instance().put(outcome.value());
        emitState(ProfileLoadedState{outcome.value()});
    }
    // A copy: QCoro moves from an lvalue handed to co_return, and the state must stay.
    co_return ProfileState(m_state);
}

QCoro::Task<void> ProfileCubit::profileUpdate(QString firstName, QString lastName, QString email,
                                              QString phone) {
    if (std::holds_alternative<ProfileUpdateState>(m_state))
        co_return;
    emitState(ProfileUpdateState{});
    QPointer<ProfileCubit> self(this);
    std::shared_ptr<UpdateProfile> updateProfile = m_updateProfile;
    const std::array<QString, 4> fields{firstName, lastName, email, phone};
    UpdateProfileParams params{std::move(firstName), std::move(lastName), std::move(email),
                               std::move(phone)};
    const QString sessionSent = Account::instance().session();
    const VoidOutcome outcome = co_await updateProfile->call(std::move(params));
    if (!self)
        co_return;
    if (outcome.isFailure()) {
        if (outcome.failure().kind() == FailureKind::Denied) {
            // Made again after the next login; a login that already happened meanwhile counts.
            m_awaitingLogin = fields;
            // With session A at sending and B now, the session changed while m_awaitingLogin was
            // still empty, so that signal could not start the retry. The zero timer holds it back
            // until the error below is published; called directly, the retry would meet
            // ProfileUpdateState and return with the fields already taken.
            if (Account::instance().session() != sessionSent && !Account::instance().session().isEmpty())
                QTimer::singleShot(0, this, [this] { retryAfterLogin(Account::instance().session()); });
        }
        const QString text = profileFailureText(outcome.failure());
        emitState(ProfileErrorState{text});
        logger().log(QStringLiteral("Profile update error:") + text);
        co_return;
    }
    emitState(ProfileUpdatedState{});
    co_await profileGet();
}

void ProfileCubit::emitState(ProfileState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged(m_state);
}
