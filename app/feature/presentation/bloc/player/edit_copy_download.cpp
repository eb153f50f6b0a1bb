/*
 * Fetches one track's audio file at a time and passes the job's figures and outcome on to the
 * cutter. start() ends the previous transfer and launches run(), which builds the request,
 * connects the job's signals and waits for its end. The outcome leaves through one of two ways:
 * the fail step inside run(), or the closing lines that mark the track ready.
 */
#include "feature/presentation/bloc/player/edit_copy_download.h"

#include "core/error/exception.h"
#include "core/error/file_write_error.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/services/account.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_reports.h"

#include <optional>

EditCopyDownload::EditCopyDownload(QObject *parent)
    : QObject(parent)
{
}

EditCopyDownload::~EditCopyDownload()
{
    cancel();
}

// The cutter is tested as well as the number, since its owner may delete or dispose it without
// calling cancel() here.
bool EditCopyDownload::isCurrent(quint64 generation, const QPointer<AudioCutter> &cutter) const
{
    return m_generation == generation && cutter && !cutter->isDisposed();
}

void EditCopyDownload::cancel()
{
    // Raised even when no job runs. With download 4 running, start() makes it 5 here and gives the
    // new run 6, so nothing from 4 passes isCurrent() again.
    ++m_generation;
    // Deleting the job stops its transfer at once; its run fails as cancelled, and its ".part"
    // file goes with it.
    if (DownloadJob *job = m_job.data()) {
        // Cleared before the job is told, so isRunning() is already false for whoever hears of the
        // cancelling.
        m_job = nullptr;
        job->cancel();
        job->deleteLater();
    }
}

void EditCopyDownload::start(QUrl address, QString path, AudioCutter *cutter)
{
    cancel();
    if (!cutter || cutter->isDisposed())
        return;
    fireAndForget(run(std::move(address), std::move(path), QPointer<AudioCutter>(cutter),
                      ++m_generation));
}

QCoro::Task<void> EditCopyDownload::run(QUrl address, QString path, QPointer<AudioCutter> cutter,
                                        quint64 generation)
{
    // This object may be destroyed while the job is awaited; self is tested first because
    // isCurrent() reads members.
    QPointer<EditCopyDownload> self(this);
    auto current = [&] { return self && isCurrent(generation, cutter); };

    // A transport error, fewer or more bytes than announced, or a body past the ceiling is a
    // failure; a short edit copy would otherwise pass for complete and every cut from it would
    // be wrong.
    DownloadJob::Request request;
    request.http = HttpRequest{"GET", std::move(address),
                               {{"Cookie", Account::instance().session().toUtf8()}}};
    request.path = path;
    request.ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::track);
    request.acceptHead = [](const StreamedResponse &response) {
        if (response.statusCode() != 200)
            throw NetworkException(QStringLiteral("HTTP %1").arg(response.statusCode()));
    };
    auto *job = new DownloadJob(std::move(request), this);
    m_job = job;
    // Every piece is followed by the progress figures; a late piece of a cancelled download
    // touches nothing.
    connect(job, &DownloadJob::progressChanged, this,
            [this, job, generation, cutter](qint64 bytes, std::optional<qint64> length) {
                if (!isCurrent(generation, cutter))
                    return;
                cutter->setDownloadedBytes(bytes);
                // Without an announced length the progress stays where it was until the end sets
                // it to 1.0; the byte count still moves.
                if (length && *length > 0)
                    cutter->setDownloadProgress(job->progress());
            });
    connect(job, &DownloadJob::rateChanged, this, [this, job, generation, cutter] {
        if (!isCurrent(generation, cutter))
            return;
        if (const auto left = job->timeLeft())
            cutter->setDownloadEta(*left);
    });

    // Call this only after current() has held, as it uses the cutter unchecked. The closing
    // cancel() raises the generation and lets the job go.
    const auto fail = [&](const QString &text) {
        cutter->setDownloadFailed(true);
        reportPlayerError(text);
        cancel();
    };
    try {
        auto running = job->run();
        co_await std::move(running);
    } catch (const DownloadCancelled &) {
        // cancel() has already released the job and may have been called for a newer download, so
        // the cutter is left alone.
        co_return;
    } catch (const FileWriteError &e) {
        if (current())
            fail(QStringLiteral("Writing downloaded track failed: ") + e.reason());
        co_return;
    } catch (const NetworkException &e) {
        // Tested before the job is read below: once cancel() has run, the job may be deleted.
        if (!current())
            co_return;
        if (job->status() != 200 && job->headArrived())
            fail(QStringLiteral("Background track download failed: ") + e.cause());
        else if (job->headArrived())
            fail(QStringLiteral("Background track download error: ") + e.cause());
        else
            fail(QStringLiteral("Background track download failed to start: ") + e.cause());
        co_return;
    } catch (const std::exception &e) {
        if (current())
            fail(QStringLiteral("Background track download error: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!current())
        co_return;
    // The figures come before the ready flag, so a listener woken by trackReadyChanged reads a
    // full progress and no time left.
    cutter->setDownloadProgress(1.0);
    cutter->setDownloadEta(std::chrono::seconds(0));
    cutter->setTrackReady(true);
    m_job = nullptr;
    job->deleteLater();
}
