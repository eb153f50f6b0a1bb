/*
 * Declares the read-only access to the packs as an interface, with an implementation that inherits
 * the HTTP plumbing privately, so callers can reach nothing but the one asynchronous read.
 */
#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/pack_entity.h"

#include <QList>

// The catalogue's packs ("v1/pack").
class PackRemoteDataSource {
public:
    virtual ~PackRemoteDataSource() = default;
    virtual QCoro::Task<QList<PackEntity>> get() = 0;
};

class PackRemoteDataSourceImpl : public PackRemoteDataSource, private RemoteDataSource {
public:
    PackRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                             QString basePath = QStringLiteral("v1/pack"));

    QCoro::Task<QList<PackEntity>> get() override;
};
