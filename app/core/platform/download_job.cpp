#include "core/platform/download_job.h"

#include "core/error/exception.h"
#include "core/platform/atomic_file_writer.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cmath>

// ---- TransferRate

bool TransferRate::sample(qint64 bytes, qint64 elapsedMs)
{
    if (elapsedMs - m_lastMs < kSampleIntervalMs)
        return false;
    const double instant = double(bytes - m_lastBytes) / (double(elapsedMs - m_lastMs) / 1000.0);
    m_speed = m_speed > 0 ? (1.0 - kNewWeight) * m_speed + kNewWeight * instant : instant;
    m_lastMs = elapsedMs;
    m_lastBytes = bytes;
    return true;
}

std::optional<double> TransferRate::bytesPerSecond() const
{
    if (m_lastMs == 0)
        return std::nullopt;
    return m_speed;
}

std::optional<std::chrono::seconds> TransferRate::timeLeft(qint64 bytes, qint64 total) const
{
    if (m_lastMs == 0 || m_speed <= 0)
        return std::nullopt;
    const qint64 left = std::max<qint64>(0, total - bytes);
    return std::chrono::seconds(qint64(std::ceil(double(left) / m_speed)));
}

// ---- DownloadJob

DownloadJob::DownloadJob(Request request, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
{}

DownloadJob::~DownloadJob()
{
    cancel();
}

double DownloadJob::progress() const
{
    if (!m_total || *m_total <= 0)
        return 0;
    return std::clamp(double(m_received) / double(*m_total), 0.0, 1.0);
}

std::optional<std::chrono::seconds> DownloadJob::timeLeft() const
{
    if (!m_total)
        return std::nullopt;
    return m_rate.timeLeft(m_received, *m_total);
}

void DownloadJob::cancel()
{
    ++m_run;
    // Dropped now rather than when the run wakes up: a cancelled download leaves no file from
    // the moment it is cancelled.
    m_running = false;
    if (AtomicFileWriter *writer = std::exchange(m_writer, nullptr))
        writer->discard();
    if (StreamedResponse *response = std::exchange(m_response, nullptr))
        response->abort();
    if (GuardedHttpClient *client = m_client.data()) {
        m_client = nullptr;
        // Closing drops the reply at once: a run waiting for the head or the body wakes up
        // and fails, and its ".part" file goes with its frame.
        client->close();
        client->deleteLater();
    }
}

void DownloadJob::noteProgress(qint64 received, std::optional<qint64> total, qint64 elapsedMs)
{
    m_received = received;
    m_total = total;
    const bool moved = m_rate.sample(received, elapsedMs);
    Q_EMIT progressChanged(received, total);
    if (moved)
        Q_EMIT rateChanged();
}

QCoro::Task<QString> DownloadJob::run()
{
    cancel();
    if (m_request.http.multipart)
        throw NetworkException(QStringLiteral("a download cannot send a multipart body"));
    const quint64 run = ++m_run;
    QPointer<DownloadJob> self(this);
    const auto current = [&] { return self && m_run == run; };

    GuardedHttpClient *client = m_request.via;
    if (!client) {
        client = new GuardedHttpClient(nullptr, this);
        m_client = client;
    }
    m_running = true;
    m_received = 0;
    m_status = 0;
    m_total.reset();
    m_rate = TransferRate{};
    QElapsedTimer clock;
    clock.start();

    // A copy: the request stays as it was for the next run, and the frame does not reach into
    // a job that may be gone when it resumes.
    const Request request = m_request;
    QString saved;
    // A file named up front is claimed before the request goes out: a download that cannot
    // write fails without using the network, and its ".part" file exists from the start.
    std::optional<AtomicFileWriter> early;
    try {
        if (!request.pathFromHead) {
            early.emplace(request.path, request.keepOthers ? AtomicFileWriter::Naming::keepOthers
                                                           : AtomicFileWriter::Naming::replace);
            early->open();
            m_writer = &*early;
        }
        HttpRequest http = request.http;
        auto sending = client->send(std::move(http));
        StreamedResponse response = co_await std::move(sending);
        if (!current())
            throw DownloadCancelled();
        m_response = &response;
        // The answer lives in this frame only; nothing reaches it once the frame is left.
        auto forget = qScopeGuard([&] {
            if (current())
                m_response = nullptr;
        });
        m_status = response.statusCode();
        if (request.acceptHead)
            request.acceptHead(response);
        StreamedResponse::SaveOptions options;
        options.progress = [&](qint64 received, std::optional<qint64> total) {
            if (current())
                noteProgress(received, total, clock.elapsed());
        };
        options.piece = request.piece;
        options.whole = [&] {
            // Nothing cancelled takes the final name, even when its last byte was in.
            if (!current())
                throw DownloadCancelled();
            if (request.whole)
                request.whole();
        };
        options.keepOthers = request.keepOthers;
        options.opened = [&](AtomicFileWriter *writer) {
            if (current())
                m_writer = writer;
        };
        if (early) {
            auto saving = response.saveBodyTo(*early, request.ceiling, std::move(options));
            saved = (co_await std::move(saving)).path;
        } else {
            const QString path = request.pathFromHead(response);
            auto saving = response.saveBodyAs(path, request.ceiling, std::move(options));
            saved = (co_await std::move(saving)).path;
        }
        if (current())
            m_writer = nullptr;
    } catch (const DownloadCancelled &) {
        throw;
    } catch (...) {
        // The writer goes with this frame or went with the save's.
        if (current())
            m_writer = nullptr;
        if (!current())
            throw DownloadCancelled();
        cancel();
        throw;
    }
    // The file has its name: from here on the download is done, whatever happens to the job.
    if (current())
        cancel();
    co_return saved;
}
