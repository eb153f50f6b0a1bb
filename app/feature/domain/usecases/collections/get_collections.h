/*
 * Fetches one CollectionsEntity through the collections repository, which is a different class
 * from the CollectionRepository used for the counts.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/collections_repository.h"

#include <memory>

// The service's selection tree of tags and moods.
class GetCollections : public UseCase<CollectionsEntity> {
public:
    explicit GetCollections(std::shared_ptr<CollectionsRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<Outcome<CollectionsEntity>> call() override {
        return m_repository->getCollections();
    }

private:
    std::shared_ptr<CollectionsRepository> m_repository;
};
