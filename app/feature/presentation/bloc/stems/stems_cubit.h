#pragma once

// One track split into stems and played as a small mixer. Owns the whole pipeline (engine
// start, source download, split job, polling, stem files, peaks), the deck that plays the stems
// sample-locked, and the files made from them (slices for drag-out, mix and ZIP exports). The
// stems page shows its state and forwards gestures; closing the page deletes the holder, which
// stops the sound and drops the engine job.
#include "feature/domain/entities/sound_entity.h"
#include "feature/presentation/bloc/stems/stems_state.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <memory>

class AudioDeck;
class CachePins;
class StemsEngineDataSource;

class StemsCubit : public QObject
{
    Q_OBJECT
public:
    enum class ExportMode { mix, zip };

    explicit StemsCubit(SoundEntity sound, QObject *parent = nullptr);
    ~StemsCubit() override;

    const StemsState &state() const { return m_state; }
    const SoundEntity &sound() const { return m_sound; }
    AudioDeck *deck() const { return m_deck; }

    // Makes the stems; again after a failure (the retry button). A run in progress is dropped.
    void start();

    void togglePlay();
    void toggleStem(int index);
    void setStemSolo(int index, bool solo);
    void setStemGain(int index, double gain);
    // Fraction of the track, clamped to 0..1; nothing while the length is unknown.
    void seek(double fraction);
    void setSelection(std::optional<StemSelection> selection);

    // The file a drag of stem `index` offers: the stem, or a fresh slice of it for the current
    // selection. Throws StemsError.
    QCoro::Task<QString> dragFile(int index);
    // The suggested file name of that drag.
    QString dragFileName(int index) const;
    // Renders the audible stems as a mix (with their gains, as heard) or a ZIP of separate files
    // into the temporary folder and returns that file, or nothing when no stem sounds or an
    // export already runs. Throws StemsError.
    QCoro::Task<std::optional<QString>> renderExport(ExportMode mode);
    // The name offered in the save dialog for an export.
    QString exportFileName(ExportMode mode) const;

Q_SIGNALS:
    // Every publication, the position's included.
    void stateChanged();
    void stageChanged(StemsStage stage);

private:
    QCoro::Task<void> runPipeline();
    QCoro::Task<QString> downloadSourceTrack();
    QCoro::Task<QString> slice(StemEntity stem, StemSelection selection);
    void dropEngineJob();
    void setStage(StemsStage stage);
    void applyMix();
    void publish();
    QList<int> audibleStems() const;

    SoundEntity m_sound;
    StemsState m_state;
    AudioDeck *m_deck;
    std::shared_ptr<StemsEngineDataSource> m_source;
    std::optional<QString> m_jobId;
    // The files of this page (source, stems, slices, renders) survive a cache cleaning while it
    // is open.
    std::unique_ptr<CachePins> m_pins;
    // Every run gets a number; a run that finds another number after a wait has been replaced.
    int m_run = 0;
};
