/*
 * Declares a use case that saves the personal fields together and resolves to success without a
 * value, or to a failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/profile_repository.h"

#include <QString>
#include <memory>

// A field left unset is sent as an empty string, not skipped.
struct UpdateProfileParams {
    QString firstName;
    QString lastName;
    QString email;
    QString phone;

    friend bool operator==(const UpdateProfileParams &, const UpdateProfileParams &) = default;
};

// Saves the signed-in user's personal fields.
class UpdateProfile : public UseCaseWithParams<Unit, UpdateProfileParams> {
public:
    explicit UpdateProfile(std::shared_ptr<ProfileRepository> repository);
    QCoro::Task<VoidOutcome> call(UpdateProfileParams params) override;

private:
    std::shared_ptr<ProfileRepository> m_repository;
};
