#pragma once

#include "core/platform/guarded_http_client.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class AudioCutter;
class QFile;

// Downloads the whole audio file of the playing track into the temporary folder, as the edit
// copy the cuts are made from. The body goes to "<path>.part", which takes the final name only
// once the whole announced body has arrived; a body past the track ceiling fails (the reply is
// read under back-pressure, so a body of any size costs little memory). A cancelled or failed
// download leaves nothing under
// the final name. Every late completion checks the generation (raised by every start and cancel)
// and the cutter's disposed flag before it acts. Owned by the player holder (PlayerCubit).
class EditCopyDownload : public QObject {
    Q_OBJECT
public:
    explicit EditCopyDownload(QObject *parent = nullptr);
    ~EditCopyDownload() override;

    // Cancels any running download and starts one; progress and the outcome go to `cutter`.
    void start(QUrl address, QString path, AudioCutter *cutter);
    void cancel();

    bool isRunning() const { return m_client != nullptr; }
    quint64 generation() const { return m_generation; }

    // Speed samples are taken at most this often.
    static constexpr qint64 kSampleIntervalMs = 700;

private:
    QCoro::Task<void> run(QUrl address, QString path, QPointer<AudioCutter> cutter,
                          quint64 generation);
    bool isCurrent(quint64 generation, const QPointer<AudioCutter> &cutter) const;
    void forget();

    quint64 m_generation = 0;
    // One client per download: closing it ends the transfer at once.
    QPointer<GuardedHttpClient> m_client;
    std::shared_ptr<QFile> m_sink;
    QString m_partPath;
};
