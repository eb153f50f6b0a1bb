/*
 * Serves a small HTTP/1.x API on the loopback address: it takes an audio upload, splits it into
 * stems on a worker thread, and hands out progress and the finished WAV files. Each socket gets an
 * EngineConnection, which parses a head, streams an upload to disk or asks EngineServer for an
 * Answer, and writes the reply. A completed upload goes to startJob(), which files the job and
 * queues runJob() on the pool. From then on the two threads meet in the Job alone, whose changing
 * fields are guarded by its lock, while the job map stays with the server's thread. A dropped
 * job's folder is removed by whichever side sees the job finished.
 */
#include "engine_server.h"

#include "audio_decoder.h"
#include "multipart_file_writer.h"
#include "stem_separator.h"
#include "wav_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// Used both as Qt's buffer limit and as the size of one read, so a single read can take everything
// the socket has buffered.
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr qint64 kFileChunkBytes = 256 * 1024;
// File chunks are added only while less than this is queued, so a download holds under 1 MiB + 256
// KiB in memory however long the WAV is.
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
// A refused upload is drained a little so the client reads the refusal instead of a reset.
constexpr qint64 kMaxDrainBytes = 4 * 1024 * 1024;
// Bounds a client that sends slowly or not at all, as the byte limit above bounds one that sends
// fast.
constexpr int kDrainMs = 2000;
// For stereo this is 65536 * 2 floats, or 512 KiB a block. It also sets how often a running job
// updates its progress and notices that it was dropped.
constexpr std::int64_t kDecodeBlockFrames = 65536;

// Flushed after each line, because stdout is usually block-buffered when it is a pipe and the
// lines would otherwise arrive late.
void log(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Draws 128 bits from the system generator and writes them as 32 hex digits. Each word is padded
// to eight, so 0x1f becomes "0000001f" and the length stays fixed. The id also serves as the job's
// folder name and as a path segment in URLs.
QString newJobId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    for (quint32 w : words)
        id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Runs on the pool thread and takes the job from decoding to finished stems. Each way out goes
// through finish(), which records the end time and cleans up after a drop. The shared pointer
// keeps the job alive even after drop() has taken it out of the map.
void runJob(const std::shared_ptr<EngineServer::Job> &job, const QString &input)
{
    // Publishes the stage and reports in the same locked step whether the job may go on; false
    // means it was dropped and the caller must stop. The stage is a key that EngineServer::text()
    // translates when a client asks.
    auto setStage = [&](const QString &status, const QString &stage) {
        const QMutexLocker locker(&job->lock);
        job->status = status;
        job->stage = stage;
        return !job->dropped;
    };
    auto isDropped = [&] {
        const QMutexLocker locker(&job->lock);
        return job->dropped;
    };
    // The final status and the check of `dropped` share one lock. If drop() comes first, the
    // folder is removed here; if it comes later, it sees "done" or "error" and removes the folder
    // itself. Splitting the two steps could leave the folder behind.
    auto finish = [&](const QString &error) {
        const QMutexLocker locker(&job->lock);
        job->status = error.isEmpty() ? QStringLiteral("done") : QStringLiteral("error");
        job->stage.clear();
        job->error = error;
        job->endedMs = QDateTime::currentMSecsSinceEpoch();
        if (job->dropped)
            QDir(job->folder).removeRecursively();
    };
    {
        const QMutexLocker locker(&job->lock);
        job->startedMs = QDateTime::currentMSecsSinceEpoch();
    }
    // A job dropped while it waited in the queue stops here, before ffmpeg is started. The empty
    // error records it as "done", which no client sees, since drop() has already taken it out of
    // the map.
    if (!setStage(QStringLiteral("running"), QStringLiteral("decoding")))
        return finish({});
    QString error;
    AudioStreamDecoder decoder(input);
    if (!decoder.start(&error)) {
        log(QStringLiteral("job %1: %2").arg(job->id, error));
        return finish(error);
    }
    // The source is read block by block; each block's stems go to disk as soon as no later
    // block can change them.
    std::array<std::unique_ptr<WavWriter16>, kStemCount> writers;
    // The writers can be opened only after decoder.start(), which is what makes the sample rate
    // and channel count known.
    for (int s = 0; s < kStemCount; ++s) {
        writers[size_t(s)] = std::make_unique<WavWriter16>(
            QDir(job->folder).filePath(QLatin1String(kStemKeys[size_t(s)]) + QStringLiteral(".wav")));
        if (!writers[size_t(s)]->open(decoder.sampleRate(), decoder.channels()))
            return finish(QStringLiteral("could not write the stems: ") + writers[size_t(s)]->errorString());
    }
    // The sink returns nothing, so a failed write is passed out through this string. The first
    // failure stops further writes and keeps its message, and the loop below checks it after each
    // push.
    QString writeError;
    const StreamingSeparator::Sink sink = [&](const std::array<std::vector<std::int16_t>, kStemCount> &stems,
                                              std::int64_t) {
        for (int s = 0; s < kStemCount && writeError.isEmpty(); ++s)
            if (!writers[size_t(s)]->write(stems[size_t(s)]))
                writeError = writers[size_t(s)]->errorString();
    };
    const SeparatorSettings settings;
    const HeuristicMasks masks(settings);
    StreamingSeparator separator(decoder.sampleRate(), decoder.channels(), masks, settings);
    if (!setStage(QStringLiteral("running"), QStringLiteral("separating")))
        return finish({});
    // Without a stated length there is nothing to divide by, so the progress is left as it was.
    const std::optional<std::int64_t> stated = decoder.statedFrames();
    for (;;) {
        auto block = decoder.next(kDecodeBlockFrames, &error);
        // No value means that decoding failed, while an empty block means that the track ended
        // normally. Testing them in this order keeps a broken file from passing as a short one.
        if (!block) {
            log(QStringLiteral("job %1: %2").arg(job->id, error));
            return finish(error);
        }
        if (block->empty())
            break;
        // The block is interleaved, so its size is divided by the channels: 131072 floats in
        // stereo are 65536 frames.
        separator.push(block->data(), std::int64_t(block->size()) / decoder.channels(), sink);
        if (!writeError.isEmpty())
            break;
        if (isDropped())
            return finish({});
        if (stated && *stated > 0) {
            const QMutexLocker locker(&job->lock);
            // Capped because the stated length may be less than what is decoded, and because the
            // tail and the files are still to be written. With 655360 of 1310720 frames received
            // this gives 0.5; at the very end it stays at 0.99.
            job->progress = std::min(0.99, double(separator.framesReceived()) / double(*stated));
        }
    }
    // Passes the stems still held back for later blocks to the sink. It is pointless once a write
    // has failed, and it can itself set writeError.
    if (writeError.isEmpty())
        separator.finish(sink);
    if (!setStage(QStringLiteral("running"), QStringLiteral("writing")))
        return finish({});
    // Every writer must finish before the job is marked "done", since file() serves the stems from
    // that moment on.
    for (int s = 0; writeError.isEmpty() && s < kStemCount; ++s)
        if (!writers[size_t(s)]->finish())
            writeError = writers[size_t(s)]->errorString();
    if (!writeError.isEmpty()) {
        log(QStringLiteral("job %1: writing the stems failed: %2").arg(job->id, writeError));
        return finish(QStringLiteral("could not write the stems: ") + writeError);
    }
    log(QStringLiteral("job %1: %2 frames at %3 Hz split in %4 ms")
            .arg(job->id)
            .arg(separator.framesReceived())
            .arg(decoder.sampleRate())
            .arg(QDateTime::currentMSecsSinceEpoch() - job->startedMs));
    finish({});
}

} // namespace

// ---- request heads

QByteArray EngineRequestHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Parses the request line and headers, given without the closing blank line. Anything ambiguous
// gives no value, which the connection answers with 400. The returned head holds copies, so it
// does not depend on the caller's buffer.
std::optional<EngineRequestHead> parseRequestHead(QByteArrayView bytes)
{
    const QList<QByteArray> lines = bytes.toByteArray().split('\n');
    EngineRequestHead head;
    // Splitting at single spaces must give exactly three parts, as in "GET /api/health HTTP/1.1";
    // a doubled space makes an empty fourth part and is rejected.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return std::nullopt;
    head.method = first[0];
    const QByteArray target = first[1];
    if (!target.startsWith('/'))
        return std::nullopt;
    const qsizetype query = target.indexOf('?');
    head.path = query >= 0 ? target.left(query) : target;
    // HTTP/1.0 connections end after one answer. The Connection header can only add a close, so
    // keep-alive does not change this.
    head.close = first[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Rejects a line without a colon, an empty line and a header with an empty name.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A blank in the name catches "Content-Length : 5" and also folded continuation lines,
        // which start with a space or tab. Reading either loosely could change where the body is
        // taken to end.
        if (name.contains(' ') || name.contains('\t'))
            return std::nullopt;
        head.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            // Two different lengths make the body's end a matter of opinion.
            if (!ok || length < 0 || (head.contentLength && *head.contentLength != length))
                return std::nullopt;
            head.contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Only plain "chunked" can be decoded by consumeBody(), so a list such as "gzip,
            // chunked" is refused.
            if (value.toLower() != "chunked")
                return std::nullopt;
            head.chunked = true;
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            head.close = head.close || value.toLower().contains("close");
        }
    }
    // The two headers give two separate rules for where the body ends, so a request with both is
    // refused rather than choosing one.
    if (head.chunked && head.contentLength)
        return std::nullopt;
    return head;
}

// ---- one connection

// Reads one request at a time, answers it, then reads the next one. Owned by its socket.
class EngineConnection : public QObject
{
public:
    // Being a child of the socket, the connection is deleted with it, and using `this` as context
    // ends the signal connections at the same time.
    EngineConnection(EngineServer *server, QTcpSocket *socket)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
    {
        // Qt stops reading the socket past this, so a sender faster than the disk waits.
        socket->setReadBufferSize(kReadBufferBytes);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { onWritten(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { onGone(); });
    }
    // Covers the case where the socket is destroyed in mid-upload without onGone() having run.
    ~EngineConnection() override { dropUpload(); }

private:
    // A request goes from head to answering, with body in between for an accepted upload, and then
    // back to head. After a refusal, answering leads to draining, which is final.
    enum class Phase { head, body, answering, draining };
    // Where the chunked decoder stands between two arrivals of data. For "5\r\nhello\r\n0\r\n\r\n"
    // it goes size, data, dataEnd, size, trailer.
    enum class Chunk { size, data, dataEnd, trailer };

    void onReadable()
    {
        if (m_phase == Phase::draining) {
            m_drained += m_socket->read(kReadBufferBytes).size();
            if (m_drained > kMaxDrainBytes)
                m_socket->abort();
            return;
        }
        // Leaving the bytes in the socket while an answer is going out lets Qt's buffer fill and
        // holds the sender back. onWritten() picks them up afterwards.
        if (m_phase == Phase::answering)
            return;
        m_in += m_socket->read(kReadBufferBytes);
        process();
    }

    // Works through the buffered bytes until more are needed or an answer is on its way. Several
    // requests may be in m_in at once, so each step removes only the bytes it has used.
    void process()
    {
        while (m_phase == Phase::head || m_phase == Phase::body) {
            if (m_phase == Phase::head) {
                const qsizetype end = m_in.indexOf("\r\n\r\n");
                if (end < 0 || end > EngineServer::kMaxHeadBytes) {
                    // An unfinished head within the limit just waits for more. One that is too
                    // long gets 431 whether or not its end has been found, which keeps m_in from
                    // growing without bound.
                    if (end > EngineServer::kMaxHeadBytes || m_in.size() > EngineServer::kMaxHeadBytes)
                        refuse(EngineServer::errorAnswer(431, QStringLiteral("request head too large")));
                    return;
                }
                // Must come before the removal, because the view points into m_in. The following
                // `end + 4` skips the blank line as well.
                const auto head = parseRequestHead(QByteArrayView(m_in).first(end));
                m_in.remove(0, end + 4);
                if (!head) {
                    refuse(EngineServer::errorAnswer(400, QStringLiteral("malformed request")));
                    return;
                }
                handleHead(*head);
            } else if (!consumeBody()) {
                return;
            }
        }
    }

    // Decides from the head alone whether a body will be read. For an upload, the token and the
    // form's boundary are checked before a folder is made, so a refused request writes nothing to
    // disk.
    void handleHead(const EngineRequestHead &head)
    {
        m_head = head;
        const bool upload = head.method == "POST" && head.path == "/api/split/start";
        if (!upload) {
            const EngineServer::Answer answer = m_server->answer(head);
            // No route here takes a body: one that comes is not read.
            if (head.hasBody())
                refuse(answer);
            else
                send(answer, head.close);
            return;
        }
        const QString lang = EngineServer::language(head);
        if (!m_server->tokenAccepted(head)) {
            refuse(EngineServer::errorAnswer(403, EngineServer::text(QStringLiteral("token"), lang)));
            return;
        }
        const QByteArray boundary = MultipartFileWriter::boundaryOf(head.header("Content-Type"));
        if (boundary.isEmpty() || !head.hasBody()) {
            const auto answer = EngineServer::errorAnswer(400, EngineServer::text(QStringLiteral("no_file"), lang));
            if (head.hasBody())
                refuse(answer);
            else
                send(answer, head.close);
            return;
        }
        // Until finishUpload() the job belongs to this connection alone and is not in the server's
        // map, so an unfinished upload cannot be asked about or dropped by id.
        m_job = m_server->newJob();
        if (!QDir().mkpath(m_job->folder)) {
            m_job.reset();
            refuse(EngineServer::errorAnswer(500, EngineServer::text(QStringLiteral("no_store"), lang)));
            return;
        }
        m_writer = std::make_unique<MultipartFileWriter>(boundary, m_job->folder);
        // A chunked body starts at 0 here; each chunk's size line sets the count later.
        m_bodyLeft = head.contentLength.value_or(0);
        m_chunk = Chunk::size;
        m_phase = Phase::body;
    }

    bool feed(qsizetype count)
    {
        const bool ok = m_writer->feed(QByteArrayView(m_in).first(count));
        m_in.remove(0, count);
        if (!ok) {
            const QString lang = EngineServer::language(m_head);
            // Read before dropUpload(), which destroys the writer. It tells a disk failure (500)
            // from a form that cannot be used (400).
            const bool storeFailed = m_writer->writeFailed();
            dropUpload();
            refuse(storeFailed
                       ? EngineServer::errorAnswer(500, EngineServer::text(QStringLiteral("no_store"), lang))
                       : EngineServer::errorAnswer(400, EngineServer::text(QStringLiteral("no_file"), lang)));
        }
        return ok;
    }

    // Feeds what has arrived of the current run of body bytes (the whole body, or one chunk);
    // true once the run is complete, false while more must arrive (or the upload ended in an
    // answer).
    bool takeBodyBytes()
    {
        // The smaller of the two, so bytes of a following request stay in m_in. With 300000 left
        // and 262144 buffered, all 262144 are fed, 37856 remain and the result is false.
        const qsizetype count = qsizetype(qMin<qint64>(m_bodyLeft, m_in.size()));
        if (count > 0 && !feed(count))
            return false;
        m_bodyLeft -= count;
        return m_bodyLeft == 0;
    }

    // Takes what has arrived of the upload's body; false when more must arrive first (or the
    // upload ended in an answer).
    bool consumeBody()
    {
        if (!m_head.chunked) {
            if (!takeBodyBytes())
                return false;
            finishUpload();
            // Usually the answer is still being sent, so this is false and onWritten() resumes
            // process(). It is true only if the answer went out at once and the next head can be
            // read.
            return m_phase == Phase::head;
        }
        for (;;) {
            switch (m_chunk) {
            case Chunk::size: {
                const qsizetype end = m_in.indexOf("\r\n");
                if (end < 0) {
                    // A size line is short, so this much without a line end is not one; the limit
                    // keeps m_in bounded.
                    if (m_in.size() > 1024)
                        badBody();
                    return false;
                }
                QByteArray sizeText = m_in.left(end);
                // Drops a chunk extension: "1a;name=x" becomes "1a", which is 26 bytes in hex.
                if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
                    sizeText.truncate(ext);
                bool ok = false;
                const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
                m_in.remove(0, end + 2);
                if (!ok || size < 0) {
                    badBody();
                    return false;
                }
                m_bodyLeft = size;
                // The chunk of size zero ends the data and has no data or line end of its own, so
                // it goes straight to the trailer lines.
                m_chunk = size == 0 ? Chunk::trailer : Chunk::data;
                break;
            }
            case Chunk::data:
                if (!takeBodyBytes())
                    return false;
                m_chunk = Chunk::dataEnd;
                break;
            case Chunk::dataEnd:
                // The two bytes after a chunk may arrive separately, so wait for both before
                // judging them.
                if (m_in.size() < 2)
                    return false;
                if (!m_in.startsWith("\r\n")) {
                    badBody();
                    return false;
                }
                m_in.remove(0, 2);
                m_chunk = Chunk::size;
                break;
            case Chunk::trailer: {
                const qsizetype end = m_in.indexOf("\r\n");
                if (end < 0) {
                    if (m_in.size() > 8192)
                        badBody();
                    return false;
                }
                m_in.remove(0, end + 2);
                // Trailer lines are discarded one by one; the empty line ends the whole body.
                if (end == 0) {
                    finishUpload();
                    return m_phase == Phase::head;
                }
                break;
            }
            }
        }
    }

    void badBody()
    {
        dropUpload();
        refuse(EngineServer::errorAnswer(400, QStringLiteral("malformed body")));
    }

    void finishUpload()
    {
        const QString lang = EngineServer::language(m_head);
        if (!m_writer->finish()) {
            const bool storeFailed = m_writer->writeFailed();
            dropUpload();
            // Here send() will do instead of refuse(): the body has been read to its end, so the
            // connection can go on to another request.
            send(storeFailed
                     ? EngineServer::errorAnswer(500, EngineServer::text(QStringLiteral("no_store"), lang))
                     : EngineServer::errorAnswer(400, EngineServer::text(QStringLiteral("no_file"), lang)),
                 m_head.close);
            return;
        }
        // Moving the job out leaves m_job null, so a later dropUpload(), for instance when the
        // client disconnects, cannot delete the folder of a running job.
        const auto job = std::move(m_job);
        const QString input = m_writer->path();
        const qint64 bytes = m_writer->fileBytes();
        // The path and size are copied first, and the writer is gone before the worker starts
        // reading the file.
        m_writer.reset();
        // The job is in the map before its id is sent, so the client's first status request finds
        // it.
        m_server->startJob(job, input, bytes);
        send(EngineServer::jsonAnswer(202, QJsonObject{{QStringLiteral("job_id"), job->id}}), m_head.close);
    }

    // An upload that did not end in a job leaves nothing behind.
    void dropUpload()
    {
        // The writer goes first, so that it is not still working in the folder being removed. With
        // no upload under way both pointers are null and the call does nothing.
        m_writer.reset();
        if (m_job) {
            QDir(m_job->folder).removeRecursively();
            m_job.reset();
        }
    }

    // Queues the head and any in-memory body, then lets onWritten() do the rest. For a file answer
    // only the length is taken here; the contents follow in chunks.
    void send(const EngineServer::Answer &answer, bool close)
    {
        QByteArray body = answer.body;
        qint64 length = body.size();
        if (!answer.filePath.isEmpty()) {
            m_file = std::make_unique<QFile>(answer.filePath);
            if (!m_file->open(QIODevice::ReadOnly)) {
                m_file.reset();
                // This nested call ends after one step, because an error answer has no file path.
                send(EngineServer::errorAnswer(404, EngineServer::text(QStringLiteral("no_job"), QStringLiteral("ru"))), close);
                return;
            }
            length = m_file->size();
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
        if (!answer.contentType.isEmpty())
            out += "Content-Type: " + answer.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        m_socket->write(out + body);
        m_closeAfter = close;
        // Must be set before the call below, as onWritten() returns at once in any other phase.
        m_phase = Phase::answering;
        onWritten();
    }

    // Answers and ends the connection without reading what is left of the request.
    void refuse(const EngineServer::Answer &answer)
    {
        m_refused = true;
        send(answer, true);
    }

    // Runs after each batch of sent bytes and once directly from send(). It tops up the queue from
    // the file, and only when everything has left does it choose between draining, closing and the
    // next request.
    void onWritten()
    {
        if (m_phase != Phase::answering)
            return;
        while (m_file && m_socket->bytesToWrite() < kMaxQueuedBytes) {
            const QByteArray chunk = m_file->read(kFileChunkBytes);
            if (chunk.isEmpty()) {
                m_file.reset();
                break;
            }
            m_socket->write(chunk);
        }
        if (m_file || m_socket->bytesToWrite() > 0)
            return;
        if (m_refused) {
            // The client may still be sending: stop writing, drain a little, then go.
            m_phase = Phase::draining;
            m_socket->flush();
#ifdef Q_OS_UNIX
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
#endif
            QPointer<QTcpSocket> socket(m_socket);
            // Tied to the socket as context, so the timer does nothing if the client has gone in
            // the meantime.
            QTimer::singleShot(kDrainMs, m_socket, [socket] {
                if (socket)
                    socket->abort();
            });
            m_in.clear();
            // Bytes already in the socket's buffer may not cause another readyRead, so they are
            // drained by hand.
            onReadable();
            return;
        }
        if (m_closeAfter) {
            // The phase stays at answering, so anything that still arrives is ignored while the
            // connection closes.
            m_socket->disconnectFromHost();
            return;
        }
        m_phase = Phase::head;
        // A request may already wait behind the one just answered.
        m_in += m_socket->read(kReadBufferBytes);
        process();
    }

    void onGone()
    {
        dropUpload();
        m_file.reset();
        // Deleted later because this runs inside the socket's own signal; the connection, its
        // child, goes with it.
        m_socket->deleteLater();
    }

    EngineServer *m_server;
    QTcpSocket *m_socket;
    Phase m_phase = Phase::head;
    QByteArray m_in;
    EngineRequestHead m_head;
    // Set only while an upload is being received; it then owns the folder on disk.
    std::shared_ptr<EngineServer::Job> m_job;
    std::unique_ptr<MultipartFileWriter> m_writer;
    // Bytes still to come of the whole body, or of the current chunk if the body is chunked.
    qint64 m_bodyLeft = 0;
    Chunk m_chunk = Chunk::size;
    std::unique_ptr<QFile> m_file;
    bool m_closeAfter = false;
    // Not reset anywhere, since a refusal is the last answer on its connection.
    bool m_refused = false;
    qint64 m_drained = 0;
};

// ---- the server

QString EngineServer::text(const QString &key, const QString &lang)
{
    struct Entry
    {
        const char *key;
        const char *ru;
        const char *en;
        const char *de;
    };
    static const Entry entries[] = {
        {"queued", "В очереди…", "Waiting in line…", "In der Warteschlange…"},
        {"decoding", "Читаем исходный файл…", "Reading the source file…", "Quelldatei wird gelesen…"},
        {"separating", "Разделяем на дорожки — %1%", "Splitting into stems — %1%",
         "Aufteilen in Spuren — %1%"},
        {"writing", "Записываем дорожки…", "Writing the stems…", "Spuren werden geschrieben…"},
        {"no_job", "Задание не найдено", "No such job", "Auftrag nicht gefunden"},
        {"not_done", "Дорожки ещё не готовы", "The stems are not ready yet",
         "Die Spuren sind noch nicht fertig"},
        {"token", "Неверный ключ доступа", "Access key refused", "Zugriffsschlüssel abgelehnt"},
        {"no_file", "В запросе нет файла", "The request carries no file",
         "Die Anfrage enthält keine Datei"},
        {"no_store", "Не удалось сохранить файл", "The file could not be stored",
         "Die Datei konnte nicht gespeichert werden"},
    };
    for (const Entry &e : entries) {
        if (key == QLatin1String(e.key)) {
            const char *t = lang == u"en" ? e.en : lang == u"de" ? e.de : e.ru;
            return QString::fromUtf8(t);
        }
    }
    // An unknown key comes back unchanged, so a missing entry shows up as its key instead of an
    // empty text.
    return key;
}

QString EngineServer::language(const EngineRequestHead &head)
{
    // The client speaks Russian, English or German; the engine follows Accept-Language when
    // it is sent and answers in Russian otherwise.
    const QByteArray accept = head.header("Accept-Language").trimmed().left(2).toLower();
    // Only the first two letters count: "en-US,de" gives English, and "fr,en" gives Russian.
    if (accept == "en" || accept == "de")
        return QString::fromLatin1(accept);
    return QStringLiteral("ru");
}

EngineServer::Answer EngineServer::jsonAnswer(int status, const QJsonObject &body)
{
    return Answer{status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

EngineServer::Answer EngineServer::errorAnswer(int status, const QString &message)
{
    return jsonAnswer(status, QJsonObject{{QStringLiteral("error"), message}});
}

EngineServer::EngineServer(QByteArray token, QObject *parent)
    : QObject(parent)
    , m_token(std::move(token))
{
    // One job at a time: each separation already keeps both cores busy.
    m_pool.setMaxThreadCount(1);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            new EngineConnection(this, socket);
    });
}

// Marks each job first, so that a running one stops at its next check and queued ones end almost
// at once, then waits. The wait must finish before the members are destroyed, since the worker
// still uses the job folders. Each lock is released before it, or the worker could not finish.
EngineServer::~EngineServer()
{
    for (const auto &job : std::as_const(m_jobs)) {
        const QMutexLocker locker(&job->lock);
        job->dropped = true;
    }
    m_pool.waitForDone();
}

// Returns the port in use, or 0 on failure. Passing 0 lets the system pick a free port, so the
// caller needs the result.
quint16 EngineServer::listen(quint16 port)
{
    if (!m_workDir.isValid() || !m_server.listen(QHostAddress::LocalHost, port))
        return 0;
    return m_server.serverPort();
}

bool EngineServer::tokenAccepted(const EngineRequestHead &head) const
{
    const QByteArray given = head.header("X-App-Token");
    // Length first, then every byte, so the time taken says nothing about where they differ.
    if (given.size() != m_token.size())
        return false;
    unsigned char diff = 0;
    // A differing bit set in `diff` is not cleared by later bytes, so a single mismatch anywhere
    // leaves it nonzero.
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ m_token[i]);
    return diff == 0;
}

// Finds the route first and checks the token afterwards, so health works without one. The part
// counts are exact: "/api/jobs/ab/status" has five, and a DELETE of "/api/jobs/ab/" also has five
// and so matches nothing.
EngineServer::Answer EngineServer::answer(const EngineRequestHead &head)
{
    const QString lang = language(head);
    const QList<QByteArray> parts = head.path.split('/');
    // "/api/jobs/<id>/..." splits into "", "api", "jobs", id, ...
    const bool jobPath = parts.size() >= 4 && parts[1] == "api" && parts[2] == "jobs" && !parts[3].isEmpty();
    const QString id = jobPath ? QString::fromUtf8(parts[3]) : QString();
    enum class Route { none, health, status, stems, file, drop } route = Route::none;
    if (head.method == "GET" && head.path == "/api/health")
        route = Route::health;
    else if (head.method == "GET" && jobPath && parts.size() == 5 && parts[4] == "status")
        route = Route::status;
    else if (head.method == "GET" && jobPath && parts.size() == 5 && parts[4] == "stems")
        route = Route::stems;
    else if (head.method == "GET" && jobPath && parts.size() == 6 && parts[4] == "files" && !parts[5].isEmpty())
        route = Route::file;
    else if (head.method == "DELETE" && jobPath && parts.size() == 4)
        route = Route::drop;
    if (route == Route::none)
        return errorAnswer(404, text(QStringLiteral("no_job"), lang));
    if (route == Route::health)
        return jsonAnswer(200, QJsonObject{{QStringLiteral("ok"), true}});
    if (!tokenAccepted(head))
        return errorAnswer(403, text(QStringLiteral("token"), lang));
    switch (route) {
    case Route::status:
        return status(id, lang);
    case Route::stems:
        return stems(id, lang);
    case Route::file:
        return file(id, QString::fromUtf8(parts[5]));
    case Route::drop:
        return drop(id);
    default:
        return errorAnswer(404, text(QStringLiteral("no_job"), lang));
    }
}

std::shared_ptr<EngineServer::Job> EngineServer::newJob()
{
    auto job = std::make_shared<Job>();
    job->id = newJobId();
    job->folder = QDir(m_workDir.path()).filePath(job->id);
    return job;
}

// Called on the server's thread, like the other users of m_jobs, which is why the map needs no
// lock. The task holds its own reference to the job.
void EngineServer::startJob(const std::shared_ptr<Job> &job, const QString &input, qint64 bytes)
{
    m_jobs.insert(job->id, job);
    log(QStringLiteral("job %1: %2 bytes queued").arg(job->id).arg(bytes));
    m_pool.start([job, input] { runJob(job, input); });
}

EngineServer::Answer EngineServer::status(const QString &id, const QString &lang)
{
    const auto job = m_jobs.value(id);
    if (!job)
        return errorAnswer(404, text(QStringLiteral("no_job"), lang));
    const QMutexLocker locker(&job->lock);
    QJsonObject body{{QStringLiteral("status"), job->status}};
    QString stage = job->status == u"queued" ? text(QStringLiteral("queued"), lang)
                    : job->stage.isEmpty()   ? QString()
                                             : text(job->stage, lang);
    // Only this text has a place for a number: a progress of 0.5 turns "%1%" into "50%".
    if (job->stage == u"separating")
        stage = stage.arg(qRound(job->progress * 100));
    body.insert(QStringLiteral("stage"), stage.isEmpty() ? QJsonValue() : QJsonValue(stage));
    // Once the job has ended the clock stands still. Started at 10000 and ended at 12500 gives 2.5
    // seconds on each later request; a job not yet started gives null.
    const qint64 now = job->endedMs ? job->endedMs : QDateTime::currentMSecsSinceEpoch();
    body.insert(QStringLiteral("elapsed"),
                job->startedMs ? QJsonValue((now - job->startedMs) / 1000.0) : QJsonValue());
    body.insert(QStringLiteral("error"), job->error.isEmpty() ? QJsonValue() : QJsonValue(job->error));
    return jsonAnswer(200, body);
}

EngineServer::Answer EngineServer::stems(const QString &id, const QString &lang)
{
    const auto job = m_jobs.value(id);
    if (!job)
        return errorAnswer(404, text(QStringLiteral("no_job"), lang));
    const QMutexLocker locker(&job->lock);
    // A failed job also gets 409, but with its own error, so the client can tell it from one that
    // is still running.
    if (job->status != u"done")
        return errorAnswer(409, job->error.isEmpty() ? text(QStringLiteral("not_done"), lang) : job->error);
    QJsonObject stems;
    for (const char *key : kStemKeys)
        stems.insert(QLatin1String(key),
                     QStringLiteral("/api/jobs/%1/files/%2.wav").arg(id, QLatin1String(key)));
    return jsonAnswer(200, QJsonObject{{QStringLiteral("stems"), stems}});
}

EngineServer::Answer EngineServer::file(const QString &id, const QString &name)
{
    const auto job = m_jobs.value(id);
    bool known = false;
    // Only the exact stem file names are accepted, so the name from the URL cannot lead the path
    // built below out of the job's folder.
    for (const char *key : kStemKeys)
        known = known || name == QLatin1String(key) + QStringLiteral(".wav");
    if (!job || !known)
        return errorAnswer(404, text(QStringLiteral("no_job"), QStringLiteral("ru")));
    {
        const QMutexLocker locker(&job->lock);
        // runJob() sets "done" after the writers have finished, so a half-written WAV is not
        // served.
        if (job->status != u"done")
            return errorAnswer(409, text(QStringLiteral("not_done"), QStringLiteral("ru")));
    }
    Answer answer;
    answer.contentType = "audio/wav";
    answer.filePath = QDir(job->folder).filePath(name);
    return answer;
}

EngineServer::Answer EngineServer::drop(const QString &id)
{
    const auto job = m_jobs.take(id);
    // An unknown id gets the same 204, so a repeated DELETE does no harm.
    if (!job)
        return Answer{204, {}, {}, {}};
    // Declared after `job`, so it unlocks before the reference is released. That reference may be
    // the last one, and the mutex lives inside the job.
    const QMutexLocker locker(&job->lock);
    job->dropped = true;
    // A job still on the worker removes its own folder when it stops.
    if (job->status == u"done" || job->status == u"error")
        QDir(job->folder).removeRecursively();
    log(QStringLiteral("job %1: dropped").arg(id));
    return Answer{204, {}, {}, {}};
}
