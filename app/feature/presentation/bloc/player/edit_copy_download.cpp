#include "feature/presentation/bloc/player/edit_copy_download.h"

#include "core/error/exception.h"
#include "core/error/file_write_error.h"
#include "core/platform/app_settings.h"
#include "core/platform/async_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/services/account.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_reports.h"

#include <QFile>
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
    return m_generation == generation && cutter && !cutter->isDisposed();
}

void EditCopyDownload::forget()
{
    m_client = nullptr;
    m_sink.reset();
    m_partPath.clear();
}

void EditCopyDownload::cancel()
{
    ++m_generation;
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
    }
    if (m_sink)
        m_sink->close();
    if (!m_partPath.isEmpty() && QFile::exists(m_partPath))
        QFile::remove(m_partPath);
    forget();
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
    QPointer<EditCopyDownload> self(this);
    auto current = [&] { return self && isCurrent(generation, cutter); };

    auto *client = new GuardedHttpClient(nullptr, this);
    auto sink = std::make_shared<QFile>(path + QStringLiteral(".part"));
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

    const auto fail = [&](const QString &text) {
        cutter->setDownloadFailed(true);
        reportPlayerError(text);
        cancel();
    };
    const auto causeOf = [](const std::exception &e) {
        if (const auto *network = dynamic_cast<const NetworkException *>(&e))
            return network->cause();
        return QString::fromUtf8(e.what());
    };

    HttpRequest request{"GET", std::move(address), {{"Cookie", Account::instance().session().toUtf8()}}};
    StreamedResponse response;
    try {
        response = co_await client->send(std::move(request));
    } catch (const std::exception &e) {
        if (current())
            fail(QStringLiteral("Background track download failed to start: ") + causeOf(e));
        co_return;
    }
    if (!current())
        co_return;
    if (response.statusCode() != 200) {
        fail(QStringLiteral("Background track download failed: HTTP ")
             + QString::number(response.statusCode()));
        co_return;
    }

    // Every chunk is followed by the progress figures; a late chunk of a cancelled download
    // touches nothing.
    const auto progress = [&](qint64 bytes, std::optional<qint64> length) {
        if (!current())
            return;
        cutter->setDownloadedBytes(bytes);
        if (length && *length > 0)
            cutter->setDownloadProgress(double(bytes) / double(*length));
        const qint64 elapsed = stopwatch.elapsed();
        if (elapsed - lastSampleMs < kSampleIntervalMs)
            return;
        const double instant =
            double(bytes - lastSampleBytes) / (double(elapsed - lastSampleMs) / 1000.0);
        speed = speed != 0.0 ? 0.6 * speed + 0.4 * instant : instant;
        lastSampleMs = elapsed;
        lastSampleBytes = bytes;
        if (length && *length > 0 && speed > 0) {
            const qint64 left = *length - bytes;
            cutter->setDownloadEta(std::chrono::seconds(
                left > 0 ? qint64(std::ceil(double(left) / speed)) : 0));
        }
    };
    // A transport error, fewer or more bytes than announced, or a body past the ceiling is a
    // failure; a short edit copy would otherwise pass for complete and every cut from it would
    // be wrong.
    const QString partName = sink->fileName();
    const qint64 ceiling = AppSettings::maxDownloadBytes(AppSettings::DownloadKind::track);
    try {
        auto writing = response.writeBodyTo(*sink, partName, ceiling, progress);
        co_await std::move(writing);
    } catch (const FileWriteError &e) {
        if (current())
            fail(QStringLiteral("Writing downloaded track failed: ") + e.reason());
        co_return;
    } catch (const std::exception &e) {
        if (current())
            fail(QStringLiteral("Background track download error: ") + causeOf(e));
        co_return;
    }
    if (!current())
        co_return;
    sink->close();
    const QString part = sink->fileName();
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
    cutter->setTrackReady(true);
    client->close();
    client->deleteLater();
    forget();
}
