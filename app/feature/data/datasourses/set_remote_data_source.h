#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/data/datasourses/reply_status.h"
#include "feature/domain/entities/set_entity.h"

#include <QList>
#include <QString>

// The user's sets ("v1/set"). Operations the user starts directly throw without opening the
// login dialog.
class SetRemoteDataSource {
public:
    virtual ~SetRemoteDataSource() = default;
    // Newest first; JSON null is an empty list.
    virtual QCoro::Task<QList<SetEntity>> getSets() = 0;
    // The name goes as the raw body, exactly as typed.
    virtual QCoro::Task<SetEntity> addSet(QString name) = 0;
    virtual QCoro::Task<bool> removeSet(int id) = 0;
    virtual QCoro::Task<bool> addSoundToSet(int setId, int soundId) = 0;
    virtual QCoro::Task<bool> removeSoundFromSet(int setId, int soundId) = 0;
    // The share link of the set, as the service writes it.
    virtual QCoro::Task<QString> getSetsLink(int id) = 0;
};

class SetRemoteDataSourceImpl : public SetRemoteDataSource, private RemoteDataSource {
public:
    SetRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                            QString basePath = QStringLiteral("v1/set"));

    QCoro::Task<QList<SetEntity>> getSets() override;
    QCoro::Task<SetEntity> addSet(QString name) override;
    QCoro::Task<bool> removeSet(int id) override;
    QCoro::Task<bool> addSoundToSet(int setId, int soundId) override;
    QCoro::Task<bool> removeSoundFromSet(int setId, int soundId) override;
    QCoro::Task<QString> getSetsLink(int id) override;

private:
    QCoro::Task<bool> postMembership(QString suffix, int setId, int soundId, ReplyStatus status);
};
