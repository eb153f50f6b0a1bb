/*
 * Fetches a track over HTTP into a ".part" file and moves it to its final path once the body is
 * complete, reporting progress, speed-based time left and failure to the cutter. One download is
 * current at a time: start() cancels the previous one and launches run() with a new generation
 * number. The members hold what cancel() must tear down, while run() keeps its own references
 * across suspensions. After a wait, run() must check that it is still current before it touches
 * the object or the cutter.
 */
#include "feature/presentation/widgets/shower_waveform/edit_copy_download.h"

#include "core/platform/async_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/services/account.h"
#include "feature/presentation/widgets/shower_waveform/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/player_reports.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>
#include <optional>

EditCopyDownload::EditCopyDownload(QObject *parent)
    : QObject(parent)
{
}

EditCopyDownload::~EditCopyDownload()
{
    cancel();
}

bool EditCopyDownload::isCurrent(quint64 generation, const QPointer<AudioCutter> &cutter) const
{
    // A run counts as current only while no cancel or new start has raised the number and its
    // cutter is alive and not disposed.
    return m_generation == generation && cutter && !cutter->isDisposed();
}

void EditCopyDownload::forget()
{
    m_reply = nullptr;
    m_client = nullptr;
    m_sink.reset();
    m_partPath.clear();
}

void EditCopyDownload::cancel()
{
    // Raised first, so a run that is suspended now finds itself out of date when it wakes.
    ++m_generation;
    if (m_reply) {
        // Disconnected before abort(), because aborting emits signals at once and they would
        // otherwise reach this object in the middle of the teardown.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    if (m_client)
        m_client->deleteLater();
    if (m_sink)
        m_sink->close();
    // The partial file is removed after its handle is closed, since some platforms refuse to
    // delete an open file.
    if (!m_partPath.isEmpty() && QFile::exists(m_partPath))
        QFile::remove(m_partPath);
    forget();
}

void EditCopyDownload::start(QUrl address, QString path, AudioCutter *cutter)
{
    // The old download is cancelled even when the new cutter turns out to be unusable.
    cancel();
    if (!cutter || cutter->isDisposed())
        return;
    fireAndForget(run(std::move(address), std::move(path), QPointer<AudioCutter>(cutter),
                      ++m_generation));
}

QCoro::Task<void> EditCopyDownload::run(QUrl address, QString path, QPointer<AudioCutter> cutter,
                                        quint64 generation)
{
    QPointer<EditCopyDownload> self(this);
    // The pointer is tested before isCurrent(), which is a member call and needs a living object.
    auto current = [&] { return self && isCurrent(generation, cutter); };

    auto *client = new QNetworkAccessManager(this);
    GuardedHttpClient::prepareManager(client);
    auto sink = std::make_shared<QFile>(path + QStringLiteral(".part"));
    // Stored before the first suspension, so cancel() can reach the client and the file from the
    // moment this run can be interrupted.
    m_client = client;
    m_sink = sink;
    m_partPath = sink->fileName();
    // Unbuffered, so a full disk fails the write that hit it instead of a later flush.
    if (!sink->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        cutter->setDownloadFailed(true);
        reportPlayerError(QStringLiteral("Writing downloaded track failed: ") + sink->errorString());
        cancel();
        co_return;
    }
    QElapsedTimer stopwatch;
    stopwatch.start();
    qint64 lastSampleMs = 0;
    qint64 lastSampleBytes = 0;
    double speed = 0.0;

    QNetworkRequest request(address);
    // Redirects are not followed, so the session cookie set below goes with this one request. A
    // 302 answer arrives as a status and ends in the "not 200" branch.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Cookie", Account::instance().session().toUtf8());
    QPointer<QNetworkReply> reply = client->get(request);
    m_reply = reply;

    // The head: wait for the status (or the end, when the request failed before any answer).
    while (reply && !reply->isFinished()
           && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await nextReplyEvent(reply);
    if (!current()) {
        if (reply)
            reply->deleteLater();
        co_return;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        cutter->setDownloadFailed(true);
        reportPlayerError(QStringLiteral("Background track download failed to start: ")
                          + reply->errorString());
        cancel();
        co_return;
    }
    const int status = statusAttribute.toInt();
    if (status != 200) {
        cutter->setDownloadFailed(true);
        reportPlayerError(QStringLiteral("Background track download failed: HTTP ")
                          + QString::number(status));
        cancel();
        co_return;
    }
    std::optional<qint64> length;
    const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
    if (lengthHeader.isValid())
        length = lengthHeader.toLongLong();

    qint64 bytes = 0;
    for (;;) {
        if (!current())
            co_return;
        if (!reply) {
            cutter->setDownloadFailed(true);
            reportPlayerError(QStringLiteral("Background track download error: connection lost"));
            cancel();
            co_return;
        }
        // Waiting data is tested before the end of the reply, because a finished reply can still
        // hold unread bytes; leaving at once would cut off the tail of the file.
        if (reply->bytesAvailable() <= 0) {
            if (reply->isFinished())
                break;
            co_await nextReplyEvent(reply);
            continue;
        }
        const QByteArray chunk = reply->readAll();
        // A short write counts as a failure too: write() returns the number of bytes taken, or -1.
        if (sink->write(chunk) != chunk.size()) {
            cutter->setDownloadFailed(true);
            reportPlayerError(QStringLiteral("Writing downloaded track failed: ")
                              + sink->errorString());
            cancel();
            co_return;
        }
        bytes += chunk.size();
        cutter->setDownloadedBytes(bytes);
        // Without an announced length there is no share and no time left; the byte count alone is
        // reported.
        if (length && *length > 0)
            cutter->setDownloadProgress(double(bytes) / double(*length));
        const qint64 elapsed = stopwatch.elapsed();
        if (elapsed - lastSampleMs < kSampleIntervalMs)
            continue;
        const double instant =
            double(bytes - lastSampleBytes) / (double(elapsed - lastSampleMs) / 1000.0);
        // Smoothed so the estimate doesn't jump: after 1000 bytes/s, a sample of 500 gives 0.6 *
        // 1000 + 0.4 * 500 = 800. With 4100 bytes left that is 5.125 s, reported as 6. The first
        // sample is taken as it stands.
        speed = speed != 0.0 ? 0.6 * speed + 0.4 * instant : instant;
        lastSampleMs = elapsed;
        lastSampleBytes = bytes;
        if (length && *length > 0 && speed > 0) {
            const qint64 left = *length - bytes;
            cutter->setDownloadEta(std::chrono::seconds(
                left > 0 ? qint64(std::ceil(double(left) / speed)) : 0));
        }
    }

    // The end of the body: a transport error, or fewer bytes than announced, is a failure too;
    // a short edit copy would otherwise pass for complete and every cut from it would be wrong.
    const bool transportError = reply->error() != QNetworkReply::NoError;
    if (transportError || (length && bytes != *length)) {
        cutter->setDownloadFailed(true);
        reportPlayerError(
            QStringLiteral("Background track download error: ")
            + (transportError ? reply->errorString()
                              : QStringLiteral("body ended after %1 of %2 bytes")
                                    .arg(bytes)
                                    .arg(*length)));
        cancel();
        co_return;
    }
    // Closed before the rename, which some platforms refuse for an open file.
    sink->close();
    const QString part = sink->fileName();
    // QFile::rename() doesn't overwrite, so an existing target is removed first. If either step
    // fails, cancel() deletes the partial file.
    QString renameError;
    if (QFile::exists(path) && !QFile::remove(path))
        renameError = QStringLiteral("cannot replace ") + path;
    else if (!QFile::rename(part, path))
        renameError = QStringLiteral("cannot rename ") + part + QStringLiteral(" to ") + path;
    if (!renameError.isEmpty()) {
        cutter->setDownloadFailed(true);
        reportPlayerError(QStringLiteral("Failed to finalize downloaded track: ") + renameError);
        cancel();
        co_return;
    }
    cutter->setDownloadProgress(1.0);
    cutter->setDownloadEta(std::chrono::seconds(0));
    // Set after the file stands under its final name, so whoever reacts to it can open the path.
    cutter->setTrackReady(true);
    // The reply is a child of the client and goes with it. The members are then forgotten so that
    // a later cancel() doesn't touch a finished download.
    client->deleteLater();
    forget();
}
