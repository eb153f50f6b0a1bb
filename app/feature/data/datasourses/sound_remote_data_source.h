#pragma once

#include "core/platform/outcome.h"
#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/search_type.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/usecases/sound/query_params_stats.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

// The catalogue's tracks on the service: search pages, file titles, the download history
// and the listen/download statistics.
class SoundRemoteDataSource
{
public:
    virtual ~SoundRemoteDataSource() = default;

    // 403 DeniedException, 404 or a JSON null body NoFoundException, other ServerException.
    // A track that fails to parse fails the page with JsonFormatError.
    virtual QCoro::Task<QList<SoundEntity>> searchSound(SearchTypePtr search, QList<int> tagIds,
                                                        int langId, QList<int> libIds,
                                                        QList<int> packIds,
                                                        QList<int> typeIds) = 0;
    virtual QCoro::Task<QStringList> getAllSoundsTitles() = 0;
    virtual QCoro::Task<QList<SoundEntity>> getDownloadsSounds() = 0;
    // Returns on 200; every other status is a ServerException.
    virtual QCoro::Task<Unit> sendSoundStatistics(QueryParamsStats stats) = 0;
};

class SoundRemoteDataSourceImpl : public SoundRemoteDataSource, private RemoteDataSource
{
public:
    // basePath is "v1/sound"; history and statistics live under "v1/soundtrack".
    SoundRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                              QString basePath = QStringLiteral("v1/sound"));

    QCoro::Task<QList<SoundEntity>> searchSound(SearchTypePtr search, QList<int> tagIds,
                                                int langId, QList<int> libIds,
                                                QList<int> packIds, QList<int> typeIds) override;
    QCoro::Task<QStringList> getAllSoundsTitles() override;
    QCoro::Task<QList<SoundEntity>> getDownloadsSounds() override;
    QCoro::Task<Unit> sendSoundStatistics(QueryParamsStats stats) override;

    // The search request body; its key order is part of the service's contract.
    static QByteArray searchBody(const SearchType &search, const QList<int> &tagIds, int langId,
                                 const QList<int> &libIds, const QList<int> &packIds,
                                 const QList<int> &typeIds);

private:
    QCoro::Task<HttpReply> sendTo(QByteArray method, QUrl target, QByteArray body);
};
