#include "core/platform/guarded_http_client.h"

#include "core/error/exception.h"
#include "core/error/file_write_error.h"
#include "core/platform/app_settings.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QCoroSignal>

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

QCoro::Task<std::optional<QByteArray>> StreamedResponse::readChunk()
{
    for (;;) {
        // Re-read after every wait: closing the client deletes the reply with its manager.
        QNetworkReply *reply = m_reply.data();
        if (!reply) {
            if (m_hadReply && !m_aborted)
                throw NetworkException(QStringLiteral("the client was closed while reading"));
            co_return std::nullopt;
        }
        if (reply->bytesAvailable() > 0) {
            QByteArray chunk = reply->read(qMin(reply->bytesAvailable(), kChunkBytes));
            m_received += chunk.size();
            co_return chunk;
        }
        if (reply->isFinished()) {
            if (m_aborted)
                co_return std::nullopt;
            // Qt attaches an error to every HTTP error status; any other error means the body
            // did not arrive whole (a broken connection, a decompression that failed or hit
            // Qt's safety limit, a cancel we did not ask for).
            const QNetworkReply::NetworkError error = reply->error();
            if (error != QNetworkReply::NoError
                && (m_status == 0 || error != GuardedHttpClient::errorForStatus(m_status)))
                throwTransport(reply);
            // Qt sometimes ends a body cut off by the peer without any error; the announced
            // length tells (unless the body was decompressed on the way).
            const auto expected = contentLength();
            if (expected && m_received < *expected
                && reply->rawHeader("Content-Encoding").isEmpty()
                && reply->operation() != QNetworkAccessManager::HeadOperation)
                throw NetworkException(QStringLiteral("connection closed after %1 of %2 bytes")
                                           .arg(m_received)
                                           .arg(*expected));
            co_return std::nullopt;
        }
        co_await nextReplyEvent(reply);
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
                                                  Progress progress)
{
    const std::optional<qint64> total = contentLength();
    qint64 written = 0;
    while (auto chunk = co_await readChunk()) {
        if (device.write(*chunk) != chunk->size()) {
            abort();
            throw FileWriteError(deviceName, device.errorString());
        }
        written += chunk->size();
        if (progress)
            progress(written, total);
    }
    co_return written;
}

QCoro::Task<qint64> StreamedResponse::saveBodyAs(QString path, Progress progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        abort();
        throw FileWriteError(path, file.errorString());
    }
    // Until commit() the bytes live in a temporary file beside `path`; leaving this frame
    // any other way (an exception, the caller giving up) discards it.
    auto writing = writeBodyTo(file, path, std::move(progress));
    const qint64 size = co_await std::move(writing);
    // QSaveFile's commit() reports success after a flush that hit a full disk or a file-size
    // limit, having kept only part of the bytes: check the flush and the size ourselves.
    if (!file.flush() || file.size() != size) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileWriteError(path, reason);
    }
    if (!file.commit())
        throw FileWriteError(path, file.errorString());
    co_return size;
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
    for (const auto &[name, value] : request.headers)
        netRequest.setRawHeader(name, value.isNull() ? QByteArray("") : value);

    QNetworkReply *sent = nullptr;
    if (request.multipart) {
        sent = m_inner->sendCustomRequest(netRequest, request.method, request.multipart);
        request.multipart->setParent(sent);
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
