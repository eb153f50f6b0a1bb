#pragma once

#include "core/platform/download_job.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class AudioCutter;

// Downloads the whole audio file of the playing track into the temporary folder, as the edit
// copy the cuts are made from, through a DownloadJob: the body goes to "<path>.part" (which the
// player reads as it grows) and takes the final name only once the whole announced body has
// arrived; a body past the track ceiling fails. A cancelled or failed download leaves nothing,
// neither the ".part" nor the final name. Every late completion checks the generation (raised
// by every start and cancel) and the cutter's disposed flag before it acts. Owned by the player
// holder (PlayerCubit).
class EditCopyDownload : public QObject {
    Q_OBJECT
public:
    explicit EditCopyDownload(QObject *parent = nullptr);
    ~EditCopyDownload() override;

    // Cancels any running download and starts one; progress and the outcome go to `cutter`.
    void start(QUrl address, QString path, AudioCutter *cutter);
    void cancel();

    bool isRunning() const { return m_job != nullptr; }
    quint64 generation() const { return m_generation; }

    // Speed samples are taken at most this often.
    static constexpr qint64 kSampleIntervalMs = TransferRate::kSampleIntervalMs;

private:
    QCoro::Task<void> run(QUrl address, QString path, QPointer<AudioCutter> cutter,
                          quint64 generation);
    bool isCurrent(quint64 generation, const QPointer<AudioCutter> &cutter) const;

    quint64 m_generation = 0;
    QPointer<DownloadJob> m_job;
};
