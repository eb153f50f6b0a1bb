#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/rao_generation_entity.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// The user's RAO reports: the list, starting one for a quarter, and saving a finished file.
class RaoRepository {
public:
    virtual ~RaoRepository() = default;
    virtual QCoro::Task<Outcome<QList<RaoGenerationEntity>>> getGenerations() = 0;
    virtual QCoro::Task<Outcome<RaoGenerationEntity>> triggerGeneration(int year, int quarter) = 0;
    // The saved file's full path.
    virtual QCoro::Task<Outcome<QString>> downloadGeneration(int id,
                                                             std::optional<QString> directory,
                                                             std::optional<QString> fileName) = 0;
};
