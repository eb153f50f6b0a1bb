#pragma once

#include "feature/presentation/bloc/profile/profile_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class GetProfile;
class UpdateProfile;

// Loads and saves the signed-in user's profile; a loaded profile is also put into the
// process-wide Profile. Provided at the root.
class ProfileCubit : public QObject {
    Q_OBJECT
public:
    ProfileCubit(std::shared_ptr<GetProfile> getProfile,
                 std::shared_ptr<UpdateProfile> updateProfile, QObject *parent = nullptr);
    ~ProfileCubit() override;

    const ProfileState &state() const { return m_state; }

    // Publishes ProfileEmptyState, then the profile or the failure; answers the state after it.
    QCoro::Task<ProfileState> profileGet();
    // Ignored while a save runs. A saved profile is loaded again, so every screen shows it.
    // A save the service refused for the session is made again once the user has signed in
    // anew (the refusal asks for the login); signing out forgets it.
    QCoro::Task<void> profileUpdate(QString firstName, QString lastName, QString email,
                                    QString phone);

Q_SIGNALS:
    // Emitted on every publication.
    void stateChanged(const ProfileState &state);

private:
    void emitState(ProfileState state);
    void retryAfterLogin(const QString &session);

    std::shared_ptr<GetProfile> m_getProfile;
    std::shared_ptr<UpdateProfile> m_updateProfile;
    ProfileState m_state = ProfileEmptyState{};
    // The fields of a save refused for the session, waiting for the next login.
    std::optional<std::array<QString, 4>> m_awaitingLogin;
};
