#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/activity_entity.h"
#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/pack_entity.h"

#include <QCoroTask>
#include <QList>

// The activity record and listen reports, and the library and pack lists read with them.
class ActivityRepository {
public:
    virtual ~ActivityRepository() = default;
    virtual QCoro::Task<Outcome<ActivityEntity>> getActivity() = 0;
    virtual QCoro::Task<VoidOutcome> listenSound(int id) = 0;
    virtual QCoro::Task<Outcome<QList<LibraryEntity>>> getLibriries() = 0;
    virtual QCoro::Task<Outcome<QList<PackEntity>>> getPacks() = 0;
};
