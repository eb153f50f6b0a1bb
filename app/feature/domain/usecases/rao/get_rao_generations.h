/*
 * Lists the generations known to the repository as a parameterless use case.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/rao_repository.h"

#include <memory>

class GetRaoGenerations : public UseCase<QList<RaoGenerationEntity>> {
public:
    explicit GetRaoGenerations(std::shared_ptr<RaoRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<QList<RaoGenerationEntity>>> call() override {
        /* The task is handed back as it is, so failures reach the caller unchanged. */
        return m_repository->getGenerations();
    }

private:
    std::shared_ptr<RaoRepository> m_repository;
};
