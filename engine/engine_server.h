#pragma once

// The engine's HTTP front on the loopback interface: health, split jobs, their status, stems
// and files. Every request but health must carry the engine's token. Separation runs on a
// worker thread of its own, one job at a time; the HTTP thread only reads job snapshots.
#include <QHash>
#include <QHttpServer>
#include <QMutex>
#include <QObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

class QHttpServerRequest;
class QHttpServerResponse;

class EngineServer : public QObject
{
    Q_OBJECT
public:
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

private:
    bool tokenAccepted(const QHttpServerRequest &request) const;
    QHttpServerResponse startSplit(const QHttpServerRequest &request);
    QHttpServerResponse status(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse stems(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse file(const QString &id, const QString &name);
    QHttpServerResponse drop(const QString &id);

    QByteArray m_token;
    QHttpServer m_http;
    QTemporaryDir m_workDir;
    QThreadPool m_pool;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
};
