/*
 * The constructor registers handlers that look up a soundtrack in the store and answer with JSON,
 * plain text or a stretch of the audio file. Audio can be reached two ways: a session-guarded
 * load, or an address that carries its own expiry and signature; both end in fileResponse, which
 * works out the byte range. The handler that issues an address and the one that checks it call the
 * same streamSignature with the same key, so the two must change together. The key is read once,
 * at construction.
 */
#include "media_routes.h"

#include "byte_range.h"
#include "crypto_util.h"
#include "request_readers.h"
#include "service_database.h"
#include "service_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Six hours, 21600 seconds, added to the clock in whole seconds when an address is issued.
constexpr qint64 kStreamUrlLifetimeSeconds = 6 * 3600;

// Expects the extension without its dot, in any letter case. An unlisted one still gets a valid
// type, the generic binary one.
QByteArray contentTypeFor(const QString &ext) {
    const QString e = ext.toLower();
    if (e == u"mp3")
        return "audio/mpeg";
    if (e == u"ogg" || e == u"oga" || e == u"opus")
        return "audio/ogg";
    if (e == u"wav")
        return "audio/wav";
    if (e == u"flac")
        return "audio/flac";
    if (e == u"m4a")
        return "audio/mp4";
    if (e == u"aif" || e == u"aiff")
        return "audio/aiff";
    return "application/octet-stream";
}

// The key that signs streaming addresses, made once and kept with the data.
QByteArray streamKey() {
    // The store keeps the key as hex text while signing uses the decoded bytes. Replacing the
    // stored value invalidates the addresses already handed out once the new key is loaded.
    QString key = store::meta(QStringLiteral("stream_key"));
    if (key.isEmpty()) {
        key = crypto::randomHex(32);
        store::setMeta(QStringLiteral("stream_key"), key);
    }
    return QByteArray::fromHex(key.toLatin1());
}

} // namespace

// Reading the key needs the store to be usable before this object is built. Several handlers
// capture this, so the object must live as long as its routes can be called.
MediaRoutes::MediaRoutes(ServiceContext &context)
    : m_context(context)
    , m_streamKey(streamKey()) {
    SessionGate &sessions = m_context.sessions;
    using Auth = SessionGate::Auth;
    m_context.routes.add(
        "GET", QStringLiteral("/v1/soundtrack/<int>"),
        [&sessions](const HttpRequest &r, const QStringList &p) {
            // This route is added to the table directly, so it has to check the session itself.
            if (!sessions.authenticate(r).valid())
                return SessionGate::refuse(403);
            const std::optional<store::SoundtrackRecord> s = store::soundtrackRecord(p[0].toInt());
            if (!s)
                return HttpResponse::json(QJsonValue(QJsonValue::Null), 404);
            // The peaks are stored as JSON text. Text that doesn't parse, or isn't an array, gives
            // an empty array, so the client finds a list under waveform.data either way.
            const QJsonArray peaks = QJsonDocument::fromJson(s->peaks).array();
            return HttpResponse::json(QJsonObject{
                {QStringLiteral("id"), s->id},
                {QStringLiteral("title"), s->title},
                {QStringLiteral("ext"), s->ext},
                {QStringLiteral("waveform"), QJsonObject{{QStringLiteral("data"), peaks}}}});
        });
    sessions.userRoute("GET", QStringLiteral("/v1/soundtrack/<int>/stream-url"), 403,
                       [this](const HttpRequest &, const QStringList &p, const Auth &) {
                           const int id = p[0].toInt();
                           if (!store::soundtrackExists(id))
                               return HttpResponse::text(404, QStringLiteral("No such soundtrack"));
                           // The expiry is an absolute time: an address issued at second
                           // 1700000000 carries exp=1700021600.
                           const qint64 expires =
                               QDateTime::currentSecsSinceEpoch() + kStreamUrlLifetimeSeconds;
                           // The address has no leading slash, so the client resolves it against
                           // its own base address. The signature is in URL-safe base64 and goes
                           // into the query without further escaping.
                           const QString url =
                               QStringLiteral("v1/soundtrack/%1/stream?exp=%2&sig=%3")
                                   .arg(id)
                                   .arg(expires)
                                   .arg(QString::fromLatin1(streamSignature(id, expires)));
                           return HttpResponse::json(QJsonObject{{QStringLiteral("url"), url}});
                       });
    // A media player fetches this address without any cookie: the signature is the right.
    m_context.routes.add(
        "GET", QStringLiteral("/v1/soundtrack/<int>/stream"),
        [this](const HttpRequest &r, const QStringList &p) {
            const int id = p[0].toInt();
            bool ok = false;
            const qint64 expires = r.query.queryItemValue(QStringLiteral("exp")).toLongLong(&ok);
            const QByteArray sig = r.query.queryItemValue(QStringLiteral("sig")).toLatin1();
            // An unreadable expiry is refused first, then a past one; the second named in exp
            // itself still counts. The signature is recomputed from the id and expiry in the
            // request, so altering either one makes the comparison fail. That comparison takes
            // constant time, so its duration doesn't tell how much of a guess was right.
            if (!ok || expires < QDateTime::currentSecsSinceEpoch() ||
                !crypto::constantTimeEquals(sig, streamSignature(id, expires)))
                return HttpResponse::text(403,
                                          QStringLiteral("Stream address expired or not signed"));
            return fileResponse(r, id);
        });
    sessions.userRoute("GET", QStringLiteral("/v1/soundtrack/<int>/load"), 403,
                       [this](const HttpRequest &r, const QStringList &p, const Auth &) {
                           return fileResponse(r, p[0].toInt());
                       });
    // Each word serves both as the last path segment and as the kind stored with the statistic, so
    // renaming one renames the other.
    for (const QString &kind : {QStringLiteral("listen"), QStringLiteral("download")}) {
        // The word is captured by value because the loop variable is gone by the time a request
        // arrives.
        sessions.userRoute("POST", QStringLiteral("/v1/soundtrack/<int>/") + kind, 403,
                           [kind](const HttpRequest &, const QStringList &p, const Auth &a) {
                               const int id = p[0].toInt();
                               if (!store::soundtrackExists(id))
                                   return HttpResponse::text(404,
                                                             QStringLiteral("No such soundtrack"));
                               if (!store::recordStatistic(a.userId, id, kind, db::nowMs()))
                                   return replies::storageFailure();
                               return HttpResponse::text(200, QStringLiteral("success"));
                           });
    }
    sessions.userRoute("GET", QStringLiteral("/v1/soundtrack/download/history"), 403,
                       [this](const HttpRequest &, const QStringList &, const Auth &a) {
                           return HttpResponse::json(m_context.catalogue.listJson(
                               store::downloadHistory(a.userId), false));
                       });
}

QByteArray MediaRoutes::streamSignature(int soundtrackId, qint64 expires) const {
    // The dot keeps the two numbers apart: id 1 with expiry 23 signs "1.23" and id 12 with expiry
    // 3 signs "12.3", where plain joining would give "123" for both.
    return crypto::base64Url(crypto::hmacSha256(
        m_streamKey, QByteArray::number(soundtrackId) + '.' + QByteArray::number(expires)));
}

HttpResponse MediaRoutes::fileResponse(const HttpRequest &r, int soundtrackId) const {
    const std::optional<store::SoundtrackFile> stored = store::soundtrackFile(soundtrackId);
    if (!stored)
        return HttpResponse::text(404, QStringLiteral("No such soundtrack"));
    const QString path = m_context.resolveMediaPath(stored->path);
    if (path.isEmpty())
        return HttpResponse::text(404, QStringLiteral("Audio file missing"));
    // The size comes from the file on disk, and the range, the length and the headers below are
    // all worked out from this one reading.
    const qint64 size = QFileInfo(path).size();
    const ByteRange range = byteRange(r.header("range"), size);
    // The refusal carries the real size, so the client can ask again with a range that fits.
    if (range.unsatisfiable)
        return HttpResponse::text(416, QStringLiteral("Range not satisfiable"))
            .header("Content-Range", "bytes */" + QByteArray::number(size));
    HttpResponse resp;
    resp.status = range.partial ? 206 : 200;
    // The audio isn't read here: the response carries a path, an offset and a length.
    resp.filePath = path;
    resp.fileOffset = range.from;
    // Both ends of a range are inclusive, hence the added one. For bytes 500 to 999 of a 1000-byte
    // file the offset is 500, the length 500 and the header "bytes 500-999/1000". An empty file
    // has no last byte, so its length is set to zero directly.
    resp.fileLength = size == 0 ? 0 : range.to - range.from + 1;
    resp.header("Content-Type", contentTypeFor(stored->ext));
    // Sent with full answers too, so a player learns from its first request that it may seek.
    resp.header("Accept-Ranges", "bytes");
    if (range.partial)
        resp.header("Content-Range", "bytes " + QByteArray::number(range.from) + '-' +
                                         QByteArray::number(range.to) + '/' +
                                         QByteArray::number(size));
    return resp;
}
