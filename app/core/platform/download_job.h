#pragma once

#include "core/platform/guarded_http_client.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class AtomicFileWriter;

// The one speed estimate of every download: a sample at most every kSampleIntervalMs, smoothed
// so that a burst or a stall moves the figure without making it jump. A plain value; the
// caller gives it the time.
class TransferRate
{
public:
    static constexpr qint64 kSampleIntervalMs = 700;
    // The weight of the newest sample in the estimate.
    static constexpr double kNewWeight = 0.4;

    // `bytes` arrived in all by `elapsedMs` after the start; true when the estimate moved.
    bool sample(qint64 bytes, qint64 elapsedMs);
    // Bytes per second; nothing until the first interval has passed.
    std::optional<double> bytesPerSecond() const;
    // The time the rest of `total` takes at the estimated speed, rounded up; nothing without
    // an estimate.
    std::optional<std::chrono::seconds> timeLeft(qint64 bytes, qint64 total) const;

private:
    qint64 m_lastMs = 0;
    qint64 m_lastBytes = 0;
    double m_speed = 0;
};

// A download that was stopped by cancel() (or by the job's end) before it was whole.
class DownloadCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "download cancelled"; }
};

// One download of a body to a file, the shape of every download to disk: progress, speed and
// time left, cancel, and a retry that sends the same request again. The body goes through
// StreamedResponse::saveBodyAs, so it is written to a ".part" file that takes the final name
// only once the whole body arrived and passed the request's checks; a failed or cancelled
// download leaves neither. Unless told to use another, each run has an HTTP client of its own,
// so cancel() ends the transfer at once, whatever it waits for. Owned by whoever starts it;
// interface thread only.
class DownloadJob : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        // Sent again for each run; a multipart body cannot be sent twice and is refused.
        HttpRequest http;
        // Sends through this client (which must outlive the runs) instead of one of the job's
        // own: the data sources' shared client. cancel() then stops the body at once, and a
        // run still waiting for its answer's head when the head arrives.
        GuardedHttpClient *via = nullptr;
        // Claimed (its ".part" file made) before the request goes out, unless pathFromHead is set.
        QString path;
        qint64 ceiling = 0;
        // A file handed to the user never replaces another: it takes the next free name.
        bool keepOthers = false;
        // Looks at each answer's head before any byte is saved; throws to refuse it (a status,
        // a missing header). Runs once per run, so it is also where a streamed check starts.
        std::function<void(const StreamedResponse &)> acceptHead{};
        // Where the body goes when the head names it (after acceptHead); `path` without it.
        std::function<QString(const StreamedResponse &)> pathFromHead{};
        // Sees every piece of the body once written, and then the whole before it takes its
        // name (throwing keeps it from it); see StreamedResponse::SaveOptions.
        std::function<void(QByteArrayView)> piece{};
        std::function<void()> whole{};
    };

    explicit DownloadJob(Request request, QObject *parent = nullptr);
    ~DownloadJob() override;

    // Sends the request and saves the body; returns where the file went. Throws
    // NetworkException, FileWriteError, what the request's checks throw, or DownloadCancelled.
    // A job that failed is run again to retry it.
    QCoro::Task<QString> run();
    // Stops a running download; its run throws DownloadCancelled and leaves no file.
    void cancel();

    bool isRunning() const { return m_running; }
    // Whether the last run got an answer's head, and its status (0 before).
    bool headArrived() const { return m_status != 0; }
    int status() const { return m_status; }
    const Request &request() const { return m_request; }
    qint64 received() const { return m_received; }
    std::optional<qint64> total() const { return m_total; }
    // 0..1 of the announced length; 0 while it is unknown.
    double progress() const;
    std::optional<double> bytesPerSecond() const { return m_rate.bytesPerSecond(); }
    std::optional<std::chrono::seconds> timeLeft() const;

Q_SIGNALS:
    // After every written piece.
    void progressChanged(qint64 received, std::optional<qint64> total);
    // The speed estimate (and with it the time left) moved.
    void rateChanged();

private:
    void noteProgress(qint64 received, std::optional<qint64> total, qint64 elapsedMs);

    Request m_request;
    // The run's own client, or none while it uses the request's.
    QPointer<GuardedHttpClient> m_client;
    // The running answer, stopped by cancel().
    StreamedResponse *m_response = nullptr;
    bool m_running = false;
    // The running save's file, dropped at once by cancel().
    AtomicFileWriter *m_writer = nullptr;
    quint64 m_run = 0;
    int m_status = 0;
    qint64 m_received = 0;
    std::optional<qint64> m_total;
    TransferRate m_rate;
};
