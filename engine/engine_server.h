#pragma once

// The engine's HTTP front on the loopback interface: health, split jobs, their status, stems
// and files. Every request but health must carry the engine's token, and it is checked from
// the request head: a request without it is answered and its connection closed before any
// of its body is read. Uploads go to disk as they arrive and stem files are sent from disk,
// so memory does not grow with a track's length. Separation runs on a worker thread of its
// own, one job at a time; the HTTP thread only reads job snapshots.
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <optional>

class EngineConnection;

// A request head as the engine reads it: the request line and the header fields.
struct EngineRequestHead
{
    QByteArray method;
    QByteArray path; // without the query
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool close = false; // the client asked to close the connection after the answer

    QByteArray header(QByteArrayView name) const;
    bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

// Parses the bytes before the blank line that ends a head; nothing when they are malformed.
std::optional<EngineRequestHead> parseRequestHead(QByteArrayView head);

class EngineServer : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    EngineServer(QByteArray token, QObject *parent = nullptr);
    ~EngineServer() override;

    // Listens on 127.0.0.1 only; returns the port bound, 0 on failure.
    quint16 listen(quint16 port);
    QString workDirectory() const { return m_workDir.path(); }

    struct Job
    {
        QMutex lock;
        QString id;
        QString folder;
        QString status = QStringLiteral("queued"); // queued, running, done, error
        QString stage;                             // a key of the stage texts, empty for none
        double progress = 0;
        qint64 startedMs = 0;
        qint64 endedMs = 0;
        QString error;
        bool dropped = false;
    };

    // An answer: a JSON body, or a file sent from disk.
    struct Answer
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QString filePath; // sent instead of body when set
    };

    bool tokenAccepted(const EngineRequestHead &head) const;
    // The answer to a request without a body (everything but an upload).
    Answer answer(const EngineRequestHead &head);
    // A new job for an upload: its id and the folder its file goes to.
    std::shared_ptr<Job> newJob();
    // The upload of `job` arrived whole as `input`: the job is queued.
    void startJob(const std::shared_ptr<Job> &job, const QString &input, qint64 bytes);
    static Answer jsonAnswer(int status, const QJsonObject &body);
    static Answer errorAnswer(int status, const QString &message);
    static QString text(const QString &key, const QString &lang);
    static QString language(const EngineRequestHead &head);

private:
    Answer status(const QString &id, const QString &lang);
    Answer stems(const QString &id, const QString &lang);
    Answer file(const QString &id, const QString &name);
    Answer drop(const QString &id);

    QByteArray m_token;
    QTcpServer m_server;
    QTemporaryDir m_workDir;
    QThreadPool m_pool;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
};
