#include "feature/presentation/bloc/profile/profile_cubit.h"

#include "core/error/failure.h"
#include "core/platform/logger.h"
#include "core/services/profile.h"
#include "feature/domain/usecases/profile/get_profile.h"
#include "feature/domain/usecases/profile/update_profile.h"

#include <QPointer>

namespace {
QString profileFailureText(const Failure &failure) {
    return failureText(failure, FailureTable::Standard, FailureTextOptions{true, false});
}
} // namespace

ProfileCubit::ProfileCubit(std::shared_ptr<GetProfile> getProfile,
                           std::shared_ptr<UpdateProfile> updateProfile, QObject *parent)
    : QObject(parent)
    , m_getProfile(std::move(getProfile))
    , m_updateProfile(std::move(updateProfile)) {}

ProfileCubit::~ProfileCubit() = default;

QCoro::Task<ProfileState> ProfileCubit::profileGet() {
    QPointer<ProfileCubit> self(this);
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
    UpdateProfileParams params{std::move(firstName), std::move(lastName), std::move(email),
                               std::move(phone)};
    const VoidOutcome outcome = co_await updateProfile->call(std::move(params));
    if (!self)
        co_return;
    if (outcome.isFailure()) {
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
