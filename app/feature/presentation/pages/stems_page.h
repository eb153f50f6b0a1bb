#pragma once

// One track split into stems as a small mixer: the pipeline that makes the stems (engine,
// source download, split job, stem files, players, peaks), then one card per stem, a shared
// transport with the mixed waveform, selection, drag-out and export. Pushed full-window over
// the main page; closing it stops its players and drops the engine job.
#include "feature/data/datasourses/stems_engine_datasource.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/entities/stem_entity.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class BusyRing;
class GuardedHttpClient;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StemChannelCard;
class StemWaveformView;

class StemsPage : public QWidget
{
    Q_OBJECT
public:
    enum class LoadStage { startingEngine, downloading, splitting, fetchingStems, ready, error };
    enum class ExportMode { mix, zip };

    explicit StemsPage(SoundEntity sound, QWidget *parent = nullptr);
    ~StemsPage() override;

    LoadStage stage() const { return m_stage; }
    const QList<StemEntity> &stems() const { return m_stems; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool isPlaying() const { return m_playing; }
    const std::optional<StemSelection> &selection() const { return m_selection; }

    void togglePlay();
    void toggleStem(int index);
    void seek(double fraction);
    void setSelection(std::optional<StemSelection> selection);
    // What Enter does: presses the focused button of the page (a menu button opens its menu).
    void pressFocusedControl();
    QCoro::Task<void> exportStems(ExportMode mode);

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void stageChanged(StemsPage::LoadStage stage);

private:
    QCoro::Task<void> startPipeline();
    QCoro::Task<QString> downloadSourceTrack();
    QCoro::Task<QString> sliceStem(StemEntity stem, StemSelection selection);
    QCoro::Task<std::optional<QString>> askSavePath(QString suggestedName);
    QString saveFolder() const;
    void setStage(LoadStage stage);
    void focusCurrentControl();
    void disposePlayers();
    void buildReadyView();
    void refreshLoadingView();
    void refreshReadyView();
    QString statusText() const;

    SoundEntity m_sound;
    LoadStage m_stage = LoadStage::startingEngine;
    std::optional<QString> m_errorText;
    QString m_engineStage;
    std::optional<QString> m_jobId;
    std::shared_ptr<StemsEngineDataSource> m_source;
    QList<StemEntity> m_stems;
    QList<QMediaPlayer *> m_players;
    GuardedHttpClient *m_http;

    bool m_playing = false;
    bool m_exporting = false;
    std::optional<StemSelection> m_selection;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_duration{0};
    std::optional<double> m_normaliser;
    int m_run = 0;

    QStackedWidget *m_views;
    QLabel *m_loadingTitle;
    BusyRing *m_spinner;
    QLabel *m_errorIcon;
    QLabel *m_status;
    QLabel *m_errorDetail;
    QPushButton *m_retry;
    QWidget *m_ready = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_export = nullptr;
    QList<StemChannelCard *> m_cards;
    QLabel *m_hint = nullptr;
    QPushButton *m_clearSelection = nullptr;
    QToolButton *m_play = nullptr;
    QLabel *m_positionText = nullptr;
    QLabel *m_durationText = nullptr;
    StemWaveformView *m_mix = nullptr;
};
