#pragma once

#include "feature/domain/entities/profile_entity.h"

#include <QString>
#include <variant>

// The profile states. They carry no equality: every publication reaches the listeners.

// Nothing loaded; also published right before each load result.
struct ProfileEmptyState {};

struct ProfileLoadedState {
    ProfileEntity profile;
};

struct ProfileErrorState {
    QString message;
};

// A save is running.
struct ProfileUpdateState {};

// The last save succeeded.
struct ProfileUpdatedState {};

using ProfileState = std::variant<ProfileEmptyState, ProfileLoadedState, ProfileErrorState,
                                  ProfileUpdateState, ProfileUpdatedState>;
