#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/sound_entity.h"

#include <QList>

// The user's favourites ("v1/favorites"). Reading them is what tells the shell whether the
// session still stands: a refusal opens the login dialog, a success settles it.
class FavoritesRemoteDataSource {
public:
    virtual ~FavoritesRemoteDataSource() = default;
    // Newest first; JSON null is an empty list.
    virtual QCoro::Task<QList<SoundEntity>> get() = 0;
    virtual QCoro::Task<void> add(int id) = 0;
    virtual QCoro::Task<void> remove(int id) = 0;
};

class FavoritesRemoteDataSourceImpl : public FavoritesRemoteDataSource, private RemoteDataSource {
public:
    FavoritesRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                  QString basePath = QStringLiteral("v1/favorites"));

    QCoro::Task<QList<SoundEntity>> get() override;
    QCoro::Task<void> add(int id) override;
    QCoro::Task<void> remove(int id) override;

private:
    QCoro::Task<void> post(QString suffix, int id);
};
