#pragma once

// Soundtracks: their records, signed streaming addresses and the stream itself, the file
// for signed-in users, listen and download statistics and the download history. Files go
// out by byte range straight from the disk. Owned by ServiceApi.

#include "service_context.h"

class MediaRoutes {
public:
    explicit MediaRoutes(ServiceContext &context);

private:
    HttpResponse fileResponse(const HttpRequest &request, int soundtrackId) const;
    QByteArray streamSignature(int soundtrackId, qint64 expires) const;

    ServiceContext &m_context;
    QByteArray m_streamKey;
};
