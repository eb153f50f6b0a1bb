#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/set_repository.h"
#include "feature/domain/usecases/set/set_params.h"

#include <memory>

// Creates a set under the name as typed; the value is the new set.
class AddSet : public UseCaseWithParams<SetEntity, TitleParams> {
public:
    explicit AddSet(std::shared_ptr<SetRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<SetEntity>> call(TitleParams params) override {
        return m_repository->addSet(std::move(params.title));
    }

private:
    std::shared_ptr<SetRepository> m_repository;
};
