#pragma once

#include "core/platform/remote_data_source.h"
#include "feature/domain/entities/library_entity.h"

#include <QList>

// The music libraries (rights holders) a search can be limited to ("v1/lib").
class LibraryRemoteDataSource {
public:
    virtual ~LibraryRemoteDataSource() = default;
    virtual QCoro::Task<QList<LibraryEntity>> get() = 0;
};

class LibraryRemoteDataSourceImpl : public LibraryRemoteDataSource, private RemoteDataSource {
public:
    LibraryRemoteDataSourceImpl(std::shared_ptr<GuardedHttpClient> client,
                                QString basePath = QStringLiteral("v1/lib"));

    // A list of libraries, or a single library object read as a list of one.
    QCoro::Task<QList<LibraryEntity>> get() override;
};
