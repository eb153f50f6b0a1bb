/*
 * Abstract coroutine interface for reading and changing sets, which are addressed by id once
 * created.
 */
#pragma once

#include "core/platform/outcome.h"
#include "feature/domain/entities/set_entity.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// The user's sets, as outcomes.
class SetRepository {
public:
    virtual ~SetRepository() = default;
    virtual QCoro::Task<Outcome<QList<SetEntity>>> getSets() = 0;
    virtual QCoro::Task<Outcome<SetEntity>> addSet(QString name) = 0;
    // Success still carries a bool, so a caller has both the outcome and its value to check.
    virtual QCoro::Task<Outcome<bool>> removeSet(int id) = 0;
    virtual QCoro::Task<Outcome<bool>> addSoundToSet(int setId, int soundId) = 0;
    virtual QCoro::Task<Outcome<bool>> removeSoundFromSet(int setId, int soundId) = 0;
    virtual QCoro::Task<Outcome<QString>> getSetsLink(int id) = 0;
};
