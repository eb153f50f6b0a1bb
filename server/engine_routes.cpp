/*
 * Answers a GET for the engine by checking the platform name, finding a build in that platform's
 * directory and sending it as a download with an Ed25519 signature in a header. Refusals for a bad
 * name, a missing build or a missing key come before the build is read. One signature is held in
 * m_signature, keyed by path, size and modification time, so requests that alternate between
 * platforms hash and sign each time.
 */
#include "engine_routes.h"

#include "crypto_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

EngineRoutes::EngineRoutes(ServiceContext &context)
    : m_context(context) {
    m_context.sessions.userRoute("GET", QStringLiteral("/v1/stems/engine"), 403,
                                 [this](const HttpRequest &r, const QStringList &,
                                        const SessionGate::Auth &) { return engine(r); });
}

HttpResponse EngineRoutes::engine(const HttpRequest &r) {
    const ServiceOptions &options = m_context.options;
    static const QRegularExpression platformPattern(QStringLiteral("^[a-z0-9][a-z0-9_.-]{0,31}$"));
    const QString platform = r.query.queryItemValue(QStringLiteral("platform"));
    // The pattern lets dots through, so "a..b" would match it; double dots are turned away
    // separately, before the name becomes part of a path.
    if (!platformPattern.match(platform).hasMatch() || platform.contains(QStringLiteral("..")))
        return HttpResponse::text(400, QStringLiteral("`platform`: expected a platform name"));
    if (options.engineDir.isEmpty())
        return HttpResponse::text(404, QStringLiteral("No engine build is configured"));
    QString path;
    // The .exe name is tried first and wins when a platform directory holds both.
    for (const QString &name : {QStringLiteral("korvalune-audio-engine-stems.exe"),
                                QStringLiteral("korvalune-audio-engine-stems")}) {
        const QFileInfo info(QDir(options.engineDir).filePath(platform + u'/' + name));
        if (info.isFile()) {
            path = info.absoluteFilePath();
            break;
        }
    }
    if (path.isEmpty())
        return HttpResponse::text(404, QStringLiteral("No engine build for this platform"));
    if (options.engineKeyPath.isEmpty())
        return HttpResponse::text(503, QStringLiteral("The engine signing key is not configured"));
    const QFileInfo info(path);
    // Taken before hashing: a file rewritten during the hash gets a newer time than the one
    // stored, so the next request signs again.
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    if (m_signature.path != path || m_signature.size != info.size() ||
        m_signature.modified != modified) {
        // The signature covers the file's SHA-512 digest, so the client checks it as the bytes
        // arrive, and the file is read here once, in pieces.
        QFile f(path);
        QString error;
        QCryptographicHash digest(QCryptographicHash::Sha512);
        // An empty signature stands for a failed open, read or signing alike; the cache then stays
        // as it was and the next request tries again.
        const QByteArray signature =
            f.open(QIODevice::ReadOnly) && digest.addData(&f)
                ? crypto::ed25519Sign(options.engineKeyPath, digest.result(), &error)
                : QByteArray();
        if (signature.isEmpty()) {
            std::fprintf(stderr, "engine signing failed: %s\n", qPrintable(error));
            return HttpResponse::text(503, QStringLiteral("The engine file could not be signed"));
        }
        m_signature = {path, info.size(), modified, signature};
    }
    HttpResponse resp;
    resp.filePath = path;
    resp.fileLength = info.size();
    resp.header("Content-Type", "application/octet-stream");
    resp.header("Content-Disposition", "attachment; filename=\"" + info.fileName().toUtf8() + '"');
    resp.header("X-Engine-Signature", m_signature.signature.toBase64());
    resp.header("X-Engine-Signature-Algorithm", "ed25519-sha512");
    return resp;
}
