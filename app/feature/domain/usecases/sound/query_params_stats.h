#pragma once

#include <QString>

// One statistic about an audio file: "listen", or anything else, which counts as a download.
struct QueryParamsStats
{
    static inline const QString kListen = QStringLiteral("listen");
    static inline const QString kDownload = QStringLiteral("download");

    QString kind;
    int id = 0;

    friend bool operator==(const QueryParamsStats &, const QueryParamsStats &) = default;
};
