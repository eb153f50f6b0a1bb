#include "core/platform/guarded_http_client.h"

#include "core/error/exception.h"
#include "core/error/file_write_error.h"
#include "core/platform/app_settings.h"
#include "core/platform/atomic_file_writer.h"

#include <QFuture>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPromise>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThreadPool>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>

#include <zlib.h>

// Decodes a gzip or deflate body piece by piece, never more than the caller asks for at a
// time, and knows whether the compressed stream reached its end.
class BodyDecoder
{
public:
    enum class Format { gzip, deflate };

    explicit BodyDecoder(Format format)
        : m_format(format)
    {}
    ~BodyDecoder()
    {
        if (m_started)
            inflateEnd(&m_stream);
    }
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    // The decoder for a Content-Encoding; none for an identity body. `unsupported` is set for
    // an encoding this client does not decode (and did not ask for).
    static std::unique_ptr<BodyDecoder> forEncoding(QByteArray encoding, QString *unsupported)
    {
        encoding = encoding.trimmed().toLower();
        if (encoding.isEmpty() || encoding == "identity")
            return nullptr;
        if (encoding == "gzip" || encoding == "x-gzip")
            return std::make_unique<BodyDecoder>(Format::gzip);
        if (encoding == "deflate")
            return std::make_unique<BodyDecoder>(Format::deflate);
        *unsupported = QStringLiteral("the body has an encoding the client does not decode: ")
                       + QString::fromLatin1(encoding);
        return nullptr;
    }

    void feed(QByteArray input)
    {
        m_input = m_pendingHead + input;
        m_pendingHead.clear();
        m_stream.next_in = reinterpret_cast<Bytef *>(m_input.data());
        m_stream.avail_in = uInt(m_input.size());
    }
    bool hasInput() const { return m_stream.avail_in > 0; }
    // The whole compressed stream was read and nothing follows it.
    bool finished() const { return m_ended && m_stream.avail_in == 0 && m_pendingHead.isEmpty(); }

    // Up to `max` decoded bytes of what was fed; empty once the input is used up. Throws
    // NetworkException for a corrupt stream or one that decodes out of all proportion.
    QByteArray next(qint64 max)
    {
        if (!m_started && !start())
            return {};
        QByteArray out(max, Qt::Uninitialized);
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data());
        m_stream.avail_out = uInt(max);
        while (m_stream.avail_in > 0 && m_stream.avail_out > 0) {
            if (m_ended) {
                // Only gzip may carry further members after the first.
                if (m_format != Format::gzip)
                    throw NetworkException(QStringLiteral("bytes follow the end of the compressed body"));
                inflateReset(&m_stream);
                m_ended = false;
            }
            const uInt before = m_stream.avail_in;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            m_consumed += before - m_stream.avail_in;
            if (result == Z_STREAM_END) {
                m_ended = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                throw NetworkException(QStringLiteral("the compressed body is corrupt: ")
                                       + QString::fromLatin1(m_stream.msg ? m_stream.msg : "?"));
            } else if (result == Z_BUF_ERROR) {
                break;
            }
        }
        out.truncate(max - m_stream.avail_out);
        m_produced += out.size();
        if (m_produced > StreamedResponse::kBombCheckBytes
            && m_produced > StreamedResponse::kMaxCompressionRatio * qMax<qint64>(m_consumed, 1))
            throw NetworkException(QStringLiteral("the compressed body decodes to over %1 times its size")
                                       .arg(StreamedResponse::kMaxCompressionRatio));
        return out;
    }

private:
    // Servers send "deflate" both with and without the zlib wrapper; its two-byte header tells.
    bool start()
    {
        int windowBits = 15 + 16;
        if (m_format == Format::deflate) {
            if (m_input.size() < 2) {
                m_pendingHead = m_input;
                m_input.clear();
                m_stream.avail_in = 0;
                return false;
            }
            const auto b0 = uchar(m_input.at(0));
            const auto b1 = uchar(m_input.at(1));
            const bool wrapped = (b0 & 0x0f) == 8 && ((b0 << 8) | b1) % 31 == 0;
            windowBits = wrapped ? 15 : -15;
        }
        const Bytef *nextIn = m_stream.next_in;
        const uInt availIn = m_stream.avail_in;
        m_stream = z_stream{};
        if (inflateInit2(&m_stream, windowBits) != Z_OK)
            throw NetworkException(QStringLiteral("no decompressor"));
        m_stream.next_in = const_cast<Bytef *>(nextIn);
        m_stream.avail_in = availIn;
        m_started = true;
        return true;
    }

    Format m_format;
    z_stream m_stream{};
    bool m_started = false;
    bool m_ended = false;
    QByteArray m_input;
    QByteArray m_pendingHead;
    qint64 m_consumed = 0;
    qint64 m_produced = 0;
};

namespace {

// The session cookie is managed explicitly by the data sources; a jar would resend cookies
// the service set on its own and mix sessions.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

class ReplyLatch : public QObject
{
    Q_OBJECT
public:
    explicit ReplyLatch(QNetworkReply *reply)
    {
        connect(reply, &QNetworkReply::readyRead, this, &ReplyLatch::fired);
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyLatch::fired);
        connect(reply, &QNetworkReply::finished, this, &ReplyLatch::fired);
        connect(reply, &QObject::destroyed, this, &ReplyLatch::fired);
    }
Q_SIGNALS:
    void fired();
};

void deleteReply(QNetworkReply *reply)
{
    if (reply) {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}

bool headArrived(QNetworkReply *reply)
{
    return reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

[[noreturn]] void throwTransport(QNetworkReply *reply)
{
    throw NetworkException(reply->errorString());
}

NetworkException overCeiling(qint64 size, qint64 ceiling)
{
    return NetworkException(QStringLiteral("the download of %1 bytes is over its ceiling of %2 bytes")
                                .arg(size)
                                .arg(ceiling));
}

QCoro::Task<std::shared_ptr<const std::optional<QJsonValue>>> parseInBackground(QByteArray utf8)
{
    auto promise = std::make_shared<QPromise<std::optional<QJsonValue>>>();
    QFuture<std::optional<QJsonValue>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, utf8 = std::move(utf8)] {
        promise->addResult(parseJsonText(utf8));
        promise->finish();
    });
    std::optional<QJsonValue> value = co_await future;
    co_return std::make_shared<const std::optional<QJsonValue>>(std::move(value));
}

} // namespace

QCoro::Task<void> nextReplyEvent(QNetworkReply *reply)
{
    ReplyLatch latch(reply);
    co_await qCoro(&latch, &ReplyLatch::fired);
}

// ---- StreamedResponse

StreamedResponse::StreamedResponse() = default;

StreamedResponse::StreamedResponse(QNetworkReply *reply)
    : m_reply(reply)
    , m_hadReply(reply != nullptr)
{
    if (reply) {
        m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        if (reply->operation() != QNetworkAccessManager::HeadOperation)
            m_decoder = BodyDecoder::forEncoding(reply->rawHeader("Content-Encoding"), &m_undecodable);
    }
}

StreamedResponse::~StreamedResponse()
{
    release();
}

StreamedResponse::StreamedResponse(StreamedResponse &&other) noexcept
    : m_reply(other.m_reply)
    , m_hadReply(other.m_hadReply)
    , m_aborted(other.m_aborted)
    , m_status(other.m_status)
    , m_reason(std::move(other.m_reason))
    , m_received(other.m_received)
    , m_wireReceived(other.m_wireReceived)
    , m_owesTurn(other.m_owesTurn)
    , m_decoder(std::move(other.m_decoder))
    , m_undecodable(std::move(other.m_undecodable))
{
    other.m_reply = nullptr;
    other.m_hadReply = false;
}

StreamedResponse &StreamedResponse::operator=(StreamedResponse &&other) noexcept
{
    if (this != &other) {
        release();
        m_reply = other.m_reply;
        m_hadReply = other.m_hadReply;
        m_aborted = other.m_aborted;
        m_status = other.m_status;
        m_reason = std::move(other.m_reason);
        m_received = other.m_received;
        m_wireReceived = other.m_wireReceived;
        m_owesTurn = other.m_owesTurn;
        m_decoder = std::move(other.m_decoder);
        m_undecodable = std::move(other.m_undecodable);
        other.m_reply = nullptr;
        other.m_hadReply = false;
    }
    return *this;
}

void StreamedResponse::release()
{
    // The reply may already be gone with its manager (close()); the QPointer knows.
    if (m_reply)
        deleteReply(m_reply);
    m_reply = nullptr;
}

std::optional<qint64> StreamedResponse::contentLength() const
{
    if (!m_reply)
        return std::nullopt;
    const QVariant v = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong();
}

QByteArray StreamedResponse::header(const QByteArray &name) const
{
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

HttpHeaders StreamedResponse::headers() const
{
    HttpHeaders out;
    if (!m_reply)
        return out;
    for (const auto &pair : m_reply->rawHeaderPairs())
        out.append({pair.first, pair.second});
    return out;
}

QUrl StreamedResponse::url() const
{
    return m_reply ? m_reply->url() : QUrl();
}

QCoro::Task<std::optional<QByteArray>> StreamedResponse::readWireChunk()
{
    for (;;) {
        // Re-read after every wait: closing the client deletes the reply with its manager.
        QNetworkReply *reply = m_reply.data();
        if (!reply) {
            if (m_hadReply && !m_aborted)
                throw NetworkException(QStringLiteral("the client was closed while reading"));
            co_return std::nullopt;
        }
        const bool head = reply->operation() == QNetworkAccessManager::HeadOperation;
        if (reply->bytesAvailable() > 0) {
            QByteArray chunk = reply->read(qMin(reply->bytesAvailable(), kChunkBytes));
            m_wireReceived += chunk.size();
            // Qt frames a chunked body by its chunks even when a Content-Length is announced
            // too, so the announced length holds only if it is checked here.
            if (const auto expected = contentLength();
                expected && m_wireReceived > *expected && !head) {
                abort();
                throw NetworkException(QStringLiteral("the body is longer than its announced %1 bytes")
                                           .arg(*expected));
            }
            co_return chunk;
        }
        if (reply->isFinished()) {
            if (m_aborted)
                co_return std::nullopt;
            // Qt attaches an error to every HTTP error status; any other error means the body
            // did not arrive whole (a broken connection, a cancel we did not ask for).
            const QNetworkReply::NetworkError error = reply->error();
            if (error != QNetworkReply::NoError
                && (m_status == 0 || error != GuardedHttpClient::errorForStatus(m_status)))
                throwTransport(reply);
            // Qt sometimes ends a body cut off by the peer without any error; the announced
            // length tells. Bodies are never decompressed by Qt, so the length always counts
            // the bytes on the wire.
            const auto expected = contentLength();
            if (expected && m_wireReceived < *expected && !head)
                throw NetworkException(QStringLiteral("connection closed after %1 of %2 bytes")
                                           .arg(m_wireReceived)
                                           .arg(*expected));
            co_return std::nullopt;
        }
        m_owesTurn = false;
        co_await nextReplyEvent(reply);
    }
}

QCoro::Task<std::optional<QByteArray>> StreamedResponse::readChunk()
{
    for (;;) {
        if (m_owesTurn) {
            // Data keeps coming: let the event loop handle input and painting between chunks.
            m_owesTurn = false;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (m_decoder && m_decoder->hasInput()) {
            QByteArray decoded;
            try {
                decoded = m_decoder->next(kChunkBytes);
            } catch (...) {
                abort();
                throw;
            }
            if (!decoded.isEmpty()) {
                m_received += decoded.size();
                m_owesTurn = true;
                co_return decoded;
            }
            continue;
        }
        std::optional<QByteArray> wire = co_await readWireChunk();
        if (!wire) {
            // A status without a body may name an encoding; only a body has to decode whole.
            if (m_wireReceived > 0 && !m_undecodable.isEmpty())
                throw NetworkException(m_undecodable);
            if (m_decoder && m_wireReceived > 0 && !m_decoder->finished() && !m_aborted)
                throw NetworkException(QStringLiteral("the compressed body ended after %1 bytes, "
                                                      "before the end of its stream")
                                           .arg(m_wireReceived));
            co_return std::nullopt;
        }
        if (!m_undecodable.isEmpty()) {
            abort();
            throw NetworkException(m_undecodable);
        }
        if (m_decoder) {
            m_decoder->feed(std::move(*wire));
            continue;
        }
        m_received += wire->size();
        m_owesTurn = true;
        co_return wire;
    }
}

QCoro::Task<QByteArray> StreamedResponse::readAll(qint64 limit)
{
    if (limit < 0)
        limit = AppSettings::maxReplyBodyBytes();
    const auto tooLarge = [this, limit](qint64 size) {
        abort();
        return NetworkException(QStringLiteral("reply body of %1 bytes exceeds the limit of %2 bytes")
                                    .arg(size)
                                    .arg(limit));
    };
    if (const auto announced = contentLength(); announced && *announced > limit)
        throw tooLarge(*announced);
    QByteArray body;
    while (auto chunk = co_await readChunk()) {
        if (body.size() + chunk->size() > limit)
            throw tooLarge(body.size() + chunk->size());
        body += *chunk;
    }
    co_return body;
}

QCoro::Task<qint64> StreamedResponse::writeBodyTo(QIODevice &device, QString deviceName,
                                                  qint64 ceiling, Progress progress,
                                                  std::function<void(QByteArrayView)> piece)
{
    // A compressed body announces its compressed length, which says nothing about its size.
    const std::optional<qint64> total = m_decoder ? std::nullopt : contentLength();
    if (total && *total > ceiling) {
        abort();
        throw overCeiling(*total, ceiling);
    }
    qint64 written = 0;
    while (auto chunk = co_await readChunk()) {
        if (written + chunk->size() > ceiling) {
            abort();
            throw overCeiling(written + chunk->size(), ceiling);
        }
        if (device.write(*chunk) != chunk->size()) {
            abort();
            throw FileWriteError(deviceName, device.errorString());
        }
        written += chunk->size();
        if (piece)
            piece(*chunk);
        if (progress)
            progress(written, total);
    }
    // A stopped transfer ends its reads early; what came so far is not the body.
    if (m_aborted)
        throw NetworkException(QStringLiteral("the transfer was stopped after %1 bytes").arg(written));
    co_return written;
}

QCoro::Task<qint64> StreamedResponse::saveBodyAs(QString path, qint64 ceiling, Progress progress)
{
    SaveOptions options;
    options.progress = std::move(progress);
    auto saving = saveBodyAs(std::move(path), ceiling, std::move(options));
    const SavedFile saved = co_await std::move(saving);
    co_return saved.size;
}

QCoro::Task<StreamedResponse::SavedFile> StreamedResponse::saveBodyAs(QString path, qint64 ceiling,
                                                                      SaveOptions options)
{
    AtomicFileWriter file(path, options.keepOthers ? AtomicFileWriter::Naming::keepOthers
                                                   : AtomicFileWriter::Naming::replace);
    try {
        file.open();
    } catch (...) {
        abort();
        throw;
    }
    if (options.opened)
        options.opened(&file);
    auto saving = saveBodyTo(file, ceiling, std::move(options));
    co_return co_await std::move(saving);
}

QCoro::Task<StreamedResponse::SavedFile> StreamedResponse::saveBodyTo(AtomicFileWriter &file,
                                                                      qint64 ceiling,
                                                                      SaveOptions options)
{
    // Until commit() the bytes live in the ".part" file; leaving the writer's frame any other
    // way (an exception, the caller giving up) removes it.
    auto writing = writeBodyTo(file.device(), file.path(), ceiling, std::move(options.progress),
                               std::move(options.piece));
    const qint64 size = co_await std::move(writing);
    if (options.whole)
        options.whole();
    SavedFile saved;
    saved.path = file.commit(size);
    saved.size = size;
    co_return saved;
}

void StreamedResponse::abort()
{
    m_aborted = true;
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

// ---- HttpReply

QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const auto &pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    return {};
}

QString HttpReply::text() const
{
    const QByteArray contentType = header("Content-Type").toLower();
    const int at = contentType.indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = contentType.mid(at + 8).trimmed();
        const int end = charset.indexOf(';');
        if (end >= 0)
            charset = charset.left(end).trimmed();
        charset.replace('"', "");
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

QByteArray HttpReply::utf8() const
{
    const QByteArray contentType = header("Content-Type").toLower();
    const int at = contentType.indexOf("charset=");
    if (at < 0)
        return body;
    QByteArray charset = contentType.mid(at + 8);
    const int end = charset.indexOf(';');
    if (end >= 0)
        charset = charset.left(end);
    charset = charset.trimmed();
    charset.replace('"', "");
    if (charset == "utf-8" || charset == "utf8")
        return body;
    return text().toUtf8();
}

std::optional<QJsonValue> HttpReply::json() const
{
    if (parsed)
        return *parsed;
    return parseJsonText(utf8());
}

std::optional<QJsonValue> parseJsonText(const QByteArray &utf8)
{
    // Wrapped in an array, so that a bare scalar or null is a document too.
    QJsonParseError error{};
    const QByteArray wrapped = QByteArrayLiteral("[") + utf8 + QByteArrayLiteral("]");
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// ---- GuardedHttpClient

GuardedHttpClient::GuardedHttpClient(QNetworkAccessManager *inner, QObject *parent)
    : QObject(parent)
    , m_inner(inner)
{
    if (!m_inner) {
        m_inner = new QNetworkAccessManager(this);
        m_ownsInner = true;
    }
    prepareManager(m_inner);
}

GuardedHttpClient::~GuardedHttpClient() = default;

void GuardedHttpClient::prepareManager(QNetworkAccessManager *manager)
{
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCookieJar(new NoCookieJar(manager));
}

QNetworkReply::NetworkError GuardedHttpClient::errorForStatus(int status)
{
    // The table Qt's HTTP backend applies when a reply finishes with an error status.
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

bool GuardedHttpClient::isTransportError(QNetworkReply::NetworkError error)
{
    // Network-layer (1-99) and proxy (101-199) errors, plus a protocol breakdown such as a
    // body cut short. Content and server errors (2xx/4xx codes) are HTTP statuses.
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure;
}

QCoro::Task<StreamedResponse> GuardedHttpClient::send(HttpRequest request)
{
    if (!AppSettings::isAcceptableTransport(request.url)) {
        delete request.multipart;
        throw NetworkException(QStringLiteral("refusing unencrypted connection to ")
                               + request.url.host());
    }
    if (!m_inner) {
        delete request.multipart;
        throw NetworkException(QStringLiteral("client closed"));
    }

    QNetworkRequest netRequest(request.url);
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            QNetworkRequest::ManualRedirectPolicy);
    // A null value would drop the header; an empty one must still be sent (signed-out cookie).
    bool namesEncodings = false;
    for (const auto &[name, value] : request.headers) {
        netRequest.setRawHeader(name, value.isNull() ? QByteArray("") : value);
        namesEncodings = namesEncodings || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
    }
    // Asking ourselves keeps Qt from decompressing: StreamedResponse decodes, and can tell a
    // compressed body cut short from a whole one.
    if (!namesEncodings)
        netRequest.setRawHeader("Accept-Encoding", "gzip, deflate");

    QNetworkReply *sent = nullptr;
    if (request.multipart) {
        sent = m_inner->sendCustomRequest(netRequest, request.method, request.multipart);
        request.multipart->setParent(sent);
    } else if (request.body.isEmpty() && request.method != "POST" && request.method != "PUT") {
        // Without a body to send: Qt 6.4 reads a chunked answer to a request that carries
        // one (even an empty one) into its own buffers without end and hands none of it on
        // until the read buffer is set again (below).
        sent = m_inner->sendCustomRequest(netRequest, request.method);
    } else {
        sent = m_inner->sendCustomRequest(netRequest, request.method, request.body);
    }
    // Back-pressure: Qt stops reading the socket once this much waits unread.
    sent->setReadBufferSize(StreamedResponse::kReadBufferBytes);
    // The reply dies with its manager when the client is closed meanwhile.
    QPointer<QNetworkReply> reply(sent);
    auto cleanup = qScopeGuard([&reply] {
        if (reply)
            deleteReply(reply);
    });

    while (reply && !headArrived(reply))
        co_await nextReplyEvent(reply);
    if (!reply)
        throw NetworkException(QStringLiteral("the client was closed before the answer"));

    if (reply->error() != QNetworkReply::NoError && isTransportError(reply->error())
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throwTransport(reply);
    // Setting it again once the head is in starts Qt handing on a chunked answer to a request
    // that carried a body, instead of only piling it up (Qt 6.4).
    reply->setReadBufferSize(StreamedResponse::kReadBufferBytes);

    cleanup.dismiss();
    co_return StreamedResponse(reply.data());
}

QCoro::Task<HttpReply> GuardedHttpClient::fetch(HttpRequest request)
{
    StreamedResponse response = co_await send(std::move(request));
    HttpReply reply;
    reply.status = response.statusCode();
    reply.headers = response.headers();
    reply.body = co_await response.readAll();
    if (reply.body.size() > HttpReply::kParseInBackgroundBytes)
        reply.parsed = co_await parseInBackground(reply.utf8());
    co_return reply;
}

// GCC 12 destroys temporaries inside a co_await expression twice when it throws, so every
// argument handed to an awaited call is a named local first.
QCoro::Task<HttpReply> GuardedHttpClient::get(QUrl url, HttpHeaders headers)
{
    HttpRequest request{"GET", std::move(url), std::move(headers), {}, nullptr};
    co_return co_await fetch(std::move(request));
}

QCoro::Task<HttpReply> GuardedHttpClient::post(QUrl url, HttpHeaders headers, QByteArray body)
{
    HttpRequest request{"POST", std::move(url), std::move(headers), std::move(body), nullptr};
    co_return co_await fetch(std::move(request));
}

QCoro::Task<HttpReply> GuardedHttpClient::put(QUrl url, HttpHeaders headers, QByteArray body)
{
    HttpRequest request{"PUT", std::move(url), std::move(headers), std::move(body), nullptr};
    co_return co_await fetch(std::move(request));
}

QCoro::Task<HttpReply> GuardedHttpClient::del(QUrl url, HttpHeaders headers, QByteArray body)
{
    HttpRequest request{"DELETE", std::move(url), std::move(headers), std::move(body), nullptr};
    co_return co_await fetch(std::move(request));
}

void GuardedHttpClient::close()
{
    if (m_ownsInner && m_inner)
        m_inner->deleteLater();
    m_inner = nullptr;
}

#include "guarded_http_client.moc"
