#include "core/platform/guarded_http_client.h"

#include "core/error/exception.h"
#include "core/platform/app_settings.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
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

StreamedResponse::StreamedResponse()
    : m_reply(nullptr, &deleteReply)
{
}

StreamedResponse::StreamedResponse(QNetworkReply *reply)
    : m_reply(reply, &deleteReply)
{
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
}

StreamedResponse::~StreamedResponse() = default;
StreamedResponse::StreamedResponse(StreamedResponse &&) noexcept = default;
StreamedResponse &StreamedResponse::operator=(StreamedResponse &&) noexcept = default;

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
    QNetworkReply *reply = m_reply.get();
    for (;;) {
        if (!reply)
            co_return std::nullopt;
        if (reply->bytesAvailable() > 0) {
            QByteArray chunk = reply->readAll();
            m_received += chunk.size();
            co_return chunk;
        }
        if (reply->isFinished()) {
            if (reply->error() != QNetworkReply::NoError
                && GuardedHttpClient::isTransportError(reply->error())
                && reply->error() != QNetworkReply::OperationCanceledError)
                throwTransport(reply);
            // Qt sometimes ends a body cut off by the peer without any error; the announced
            // length tells (unless the body was decompressed on the way).
            const auto expected = contentLength();
            if (reply->error() == QNetworkReply::NoError && expected && m_received < *expected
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

QCoro::Task<QByteArray> StreamedResponse::readAll()
{
    QByteArray body;
    while (auto chunk = co_await readChunk())
        body += *chunk;
    co_return body;
}

void StreamedResponse::abort()
{
    if (m_reply && !m_reply->isFinished()) {
        m_reply->abort();
    }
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

    QNetworkReply *reply = nullptr;
    if (request.multipart) {
        reply = m_inner->sendCustomRequest(netRequest, request.method, request.multipart);
        request.multipart->setParent(reply);
    } else {
        reply = m_inner->sendCustomRequest(netRequest, request.method, request.body);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> holder(reply, &deleteReply);

    while (!headArrived(reply))
        co_await nextReplyEvent(reply);

    if (reply->error() != QNetworkReply::NoError && isTransportError(reply->error())
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throwTransport(reply);

    co_return StreamedResponse(holder.release());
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
