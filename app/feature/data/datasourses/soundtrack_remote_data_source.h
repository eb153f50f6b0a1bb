#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/soundtrack_entity.h"

#include <QCoroTask>

// The description of a track's audio file (id, title, extension, waveform peaks).
class SoundtrackRemoteDataSource
{
public:
    virtual ~SoundtrackRemoteDataSource() = default;

    // Anything but a readable description, JSON null included, is a ServerException.
    virtual QCoro::Task<SoundtrackEntity> getSoundtrack(int id) = 0;
};

class SoundtrackRemoteDataSourceImpl : public SoundtrackRemoteDataSource, private RemoteDataSource
{
public:
    SoundtrackRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                   QString basePath = QStringLiteral("v1/soundtrack"));

    QCoro::Task<SoundtrackEntity> getSoundtrack(int id) override;
};
