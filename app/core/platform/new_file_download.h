#pragma once

#include "core/platform/guarded_http_client.h"

#include <QCoroTask>
#include <QString>

// Saves the rest of a response's body for the user: into a ".part" file beside `path` that takes
// the name `path`, or the first free "name (2).ext"… when that is taken (FileNames), once the
// whole body has arrived and was written. Never replaces a file; on any failure nothing is left
// behind. Returns the path written; throws NetworkException or FileWriteError.
QCoro::Task<QString> saveBodyAsNew(StreamedResponse &response, QString path, qint64 ceiling,
                                   StreamedResponse::Progress progress = {});
