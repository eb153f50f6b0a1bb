#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QCoroTask>
#include <memory>
#include <optional>

class QHttpMultiPart;
class QNetworkAccessManager;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    // Empty unless set; the braces let callers name just the method and address.
    HttpHeaders headers{};
    QByteArray body{};
    // A multipart body instead of `body`; the request takes ownership of it.
    QHttpMultiPart *multipart = nullptr;
};

// A response whose head has arrived and whose body is read on demand, chunk by chunk.
// Transport failures while reading become NetworkException; HTTP statuses are not failures.
class StreamedResponse
{
public:
    StreamedResponse();
    explicit StreamedResponse(QNetworkReply *reply);
    ~StreamedResponse();
    StreamedResponse(StreamedResponse &&) noexcept;
    StreamedResponse &operator=(StreamedResponse &&) noexcept;

    int statusCode() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    std::optional<qint64> contentLength() const;
    QByteArray header(const QByteArray &name) const;
    HttpHeaders headers() const;
    bool isRedirect() const { return m_status >= 300 && m_status < 400; }
    QUrl url() const;

    // The next piece of the body, or nothing at its end.
    QCoro::Task<std::optional<QByteArray>> readChunk();
    QCoro::Task<QByteArray> readAll();
    // Stops the transfer; later reads end at once.
    void abort();

private:
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> m_reply;
    int m_status = 0;
    QByteArray m_reason;
    qint64 m_received = 0;
};

// A whole response: status, headers and body.
struct HttpReply
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    // The body decoded by the charset the Content-Type names (UTF-8 when it names none).
    QString text() const;
};

// The one HTTP client of all data sources. It turns transport failures (unreachable host,
// refused connection, TLS failure, a time-out raised below, a connection broken mid-body) into
// NetworkException and nothing else: statuses pass through, redirects are not followed, there is
// no time-out and no retry.
class GuardedHttpClient : public QObject
{
    Q_OBJECT
public:
    // Uses `inner` when given (it must outlive this client), otherwise owns a new manager.
    explicit GuardedHttpClient(QNetworkAccessManager *inner = nullptr, QObject *parent = nullptr);
    ~GuardedHttpClient() override;

    QCoro::Task<StreamedResponse> send(HttpRequest request);

    QCoro::Task<HttpReply> fetch(HttpRequest request);
    QCoro::Task<HttpReply> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpReply> post(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    QCoro::Task<HttpReply> put(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    QCoro::Task<HttpReply> del(QUrl url, HttpHeaders headers = {}, QByteArray body = {});

    void close();

    QNetworkAccessManager *inner() const { return m_inner; }

    // Configures a manager the way every client of the service needs it: redirects are
    // visible and no cookie is kept behind the application's back.
    static void prepareManager(QNetworkAccessManager *manager);
    static bool isTransportError(QNetworkReply::NetworkError error);

private:
    QPointer<QNetworkAccessManager> m_inner;
    bool m_ownsInner = false;
};

// Resumes on the reply's next readyRead, metaDataChanged or finished (or its destruction).
QCoro::Task<void> nextReplyEvent(QNetworkReply *reply);
