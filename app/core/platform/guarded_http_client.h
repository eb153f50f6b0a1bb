#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

class QHttpMultiPart;
class QIODevice;
class QJsonValue;
class QNetworkAccessManager;
class AtomicFileWriter;
class BodyDecoder;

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
//
// Every reply error counts: a body that ends with any error other than the one Qt attaches to
// an HTTP error status (a broken connection, a failed or refused decompression, a reply whose
// client was closed) throws NetworkException, so a truncated body is never taken as whole.
//
// Reading applies back-pressure: Qt buffers at most kReadBufferBytes of a reply, and the
// socket is not read further until the caller takes them, so a slow consumer (or a huge body)
// never piles up in memory. A caller that reads chunk after chunk of a body that keeps coming
// gives the event loop a turn between chunks, so a flood cannot starve the interface.
//
// The body is checked against what its head said: more bytes than the announced length, or
// fewer, fail. Compressed bodies are decoded here rather than by Qt, because Qt takes a
// compressed stream cut short for a whole one; a body is whole only once its decoder reached
// the end of the compressed stream.
//
// Bodies are taken in one of three ways:
//   - readAll(limit): JSON and text, held in memory; a body over `limit` throws.
//   - writeBodyTo(device): written to an open device chunk by chunk as it arrives, up to a
//     ceiling for the kind of file.
//   - saveBodyAs(path): likewise, through an AtomicFileWriter: into a ".part" file next to
//     `path` that takes its name only once the whole body has arrived, was written and passed
//     the caller's checks; on any failure `path` is untouched and the ".part" file is gone.
class StreamedResponse
{
public:
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    static constexpr qint64 kChunkBytes = 256 * 1024;
    // Past this much decoded output, a body that decodes to more than kMaxCompressionRatio
    // times its compressed size is taken for a decompression bomb (Qt's own figures).
    static constexpr qint64 kBombCheckBytes = 10 * 1024 * 1024;
    static constexpr qint64 kMaxCompressionRatio = 40;

    // Called after each written chunk with the bytes so far and the announced length, if any.
    using Progress = std::function<void(qint64 received, std::optional<qint64> total)>;

    // How saveBodyAs() treats the file besides writing it.
    struct SaveOptions
    {
        Progress progress{};
        // Sees every piece of the body once it was written, in order (a streamed check).
        std::function<void(QByteArrayView piece)> piece{};
        // Called once the whole body was written and before it takes its name; throwing keeps
        // the file from ever having it.
        std::function<void()> whole{};
        // Whether the file replaces one of its name or takes the next free name beside it.
        bool keepOthers = false;
        // Told of the writer once its ".part" file exists, so that whoever stops the save can
        // drop the file at once (AtomicFileWriter::discard); the writer lives until the save
        // returns or throws.
        std::function<void(AtomicFileWriter *)> opened{};
    };
    struct SavedFile
    {
        QString path;
        qint64 size = 0;
    };

    StreamedResponse();
    explicit StreamedResponse(QNetworkReply *reply);
    ~StreamedResponse();
    StreamedResponse(StreamedResponse &&other) noexcept;
    StreamedResponse &operator=(StreamedResponse &&other) noexcept;

    int statusCode() const { return m_status; }
    QByteArray reasonPhrase() const { return m_reason; }
    std::optional<qint64> contentLength() const;
    QByteArray header(const QByteArray &name) const;
    HttpHeaders headers() const;
    bool isRedirect() const { return m_status >= 300 && m_status < 400; }
    QUrl url() const;

    // The next piece of the body (at most kChunkBytes), or nothing at its end.
    QCoro::Task<std::optional<QByteArray>> readChunk();
    // The rest of the body. Over `limit` bytes (announced or received) the transfer stops
    // and NetworkException is thrown; a negative limit means the client's setting
    // (AppSettings::maxReplyBodyBytes).
    QCoro::Task<QByteArray> readAll(qint64 limit = -1);
    // Writes the rest of the body to `device`, which must be open for writing; returns the
    // number of bytes written. A failed write throws FileWriteError naming `deviceName`; a
    // body over `ceiling` bytes (announced or received) stops the transfer and throws
    // NetworkException, and so does a transfer stopped by abort() before the body's end.
    // `piece` sees each chunk once written.
    QCoro::Task<qint64> writeBodyTo(QIODevice &device, QString deviceName, qint64 ceiling,
                                    Progress progress = {},
                                    std::function<void(QByteArrayView)> piece = {});
    // Saves the rest of the body as `path` (replacing a file of that name) once all of it has
    // arrived; returns its size. NetworkException or FileWriteError leave `path` as it was.
    QCoro::Task<qint64> saveBodyAs(QString path, qint64 ceiling, Progress progress = {});
    // The same with checks and naming (SaveOptions); returns where the file went and its size.
    // Whatever `options.whole` throws is passed on, and `path` stays as it was.
    QCoro::Task<SavedFile> saveBodyAs(QString path, qint64 ceiling, SaveOptions options);
    // The same into a writer its caller opened already (the ".part" file exists from the start
    // of a download, before its answer came); `options.opened` is not called.
    QCoro::Task<SavedFile> saveBodyTo(AtomicFileWriter &file, qint64 ceiling, SaveOptions options);
    // Stops the transfer; later reads end at once.
    void abort();

private:
    void release();
    // The next piece of the body as it came over the wire (still compressed), or nothing at
    // its end; checks the wire length against the announced one.
    QCoro::Task<std::optional<QByteArray>> readWireChunk();

    QPointer<QNetworkReply> m_reply;
    // A response that had a reply and lost it (its client was closed) fails instead of ending.
    bool m_hadReply = false;
    bool m_aborted = false;
    int m_status = 0;
    QByteArray m_reason;
    // Bytes handed to the caller (decoded) and bytes taken off the wire.
    qint64 m_received = 0;
    qint64 m_wireReceived = 0;
    // Set when a chunk was handed out without waiting for the reply since.
    bool m_owesTurn = false;
    std::unique_ptr<BodyDecoder> m_decoder;
    // The reason the body cannot be decoded (an encoding that was not asked for).
    QString m_undecodable;
};

// A whole response: status, headers and body.
struct HttpReply
{
    // Bodies above this size are parsed as JSON on a worker thread by fetch(), so a large
    // answer does not hold up the interface.
    static constexpr qsizetype kParseInBackgroundBytes = 1024 * 1024;

    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    // The body decoded by the charset the Content-Type names (UTF-8 when it names none).
    QString text() const;
    // The body as UTF-8: the bytes themselves unless the Content-Type names another charset.
    QByteArray utf8() const;
    // The body's top JSON value (which may be null), or nothing when the body is not JSON.
    // Parsed once: fetch() parses large bodies ahead, on a worker thread.
    std::optional<QJsonValue> json() const;

    // The parse fetch() did ahead, if any; shared by copies of the reply.
    std::shared_ptr<const std::optional<QJsonValue>> parsed;
};

// The top JSON value of a UTF-8 text (scalars and null included), or nothing when it is not
// JSON. Safe on any thread.
std::optional<QJsonValue> parseJsonText(const QByteArray &utf8);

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

    // The response once its head has arrived; read its body through StreamedResponse.
    QCoro::Task<StreamedResponse> send(HttpRequest request);

    // The whole response, its body held in memory and capped by AppSettings::maxReplyBodyBytes
    // (a larger body throws NetworkException). Files go through send() and saveBodyAs().
    QCoro::Task<HttpReply> fetch(HttpRequest request);
    QCoro::Task<HttpReply> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpReply> post(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    QCoro::Task<HttpReply> put(QUrl url, HttpHeaders headers = {}, QByteArray body = {});
    QCoro::Task<HttpReply> del(QUrl url, HttpHeaders headers = {}, QByteArray body = {});

    // Drops the inner manager (when owned, it is deleted with its replies). Requests still
    // waiting for a head or reading a body then fail with NetworkException; later ones too.
    void close();

    QNetworkAccessManager *inner() const { return m_inner; }

    // Configures a manager the way every client of the service needs it: redirects are
    // visible and no cookie is kept behind the application's back.
    static void prepareManager(QNetworkAccessManager *manager);
    static bool isTransportError(QNetworkReply::NetworkError error);
    // The error Qt attaches to a reply that merely carries HTTP status `status` (404 gives
    // ContentNotFoundError, ...); NoError for statuses below 400.
    static QNetworkReply::NetworkError errorForStatus(int status);

private:
    QPointer<QNetworkAccessManager> m_inner;
    bool m_ownsInner = false;
};

// Resumes on the reply's next readyRead, metaDataChanged or finished (or its destruction).
QCoro::Task<void> nextReplyEvent(QNetworkReply *reply);
