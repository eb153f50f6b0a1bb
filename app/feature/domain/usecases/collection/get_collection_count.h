/*
 * Delegates to the collection repository and resolves to a list of entities, or to the
 * repository's failure.
 */
#pragma once

#include "core/platform/usecase.h"
#include "feature/domain/repositories/collection_repository.h"

#include <memory>

// The curated collections with their track counts.
class GetCollectionCount : public UseCase<QList<CollectionSoundsEntity>> {
public:
    explicit GetCollectionCount(std::shared_ptr<CollectionRepository> repository)
        : m_repository(std::move(repository)) {}

    // Despite the name, the value is a list, not a single number.
    QCoro::Task<Outcome<QList<CollectionSoundsEntity>>> call() override {
        return m_repository->getCollectionCount();
    }

private:
    std::shared_ptr<CollectionRepository> m_repository;
};
