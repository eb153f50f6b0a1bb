#pragma once

// One track split into stems as a small mixer: one card per stem (on/off, solo, fader, its
// waveform and drag-out), a shared transport with the mixed waveform, selection and export.
// Pushed full-window over the main page. The page only shows StemsCubit's state and forwards
// gestures to it; closing the page deletes the holder, which stops the sound and drops the job.
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/entities/stem_entity.h"
#include "feature/presentation/bloc/stems/stems_cubit.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class BusyRing;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class StemChannelCard;
class StemWaveformView;

class StemsPage : public QWidget
{
    Q_OBJECT
public:
    using LoadStage = StemsStage;
    using ExportMode = StemsCubit::ExportMode;

    explicit StemsPage(SoundEntity sound, QWidget *parent = nullptr);
    ~StemsPage() override;

    StemsCubit *cubit() const { return m_cubit; }
    LoadStage stage() const { return m_cubit->state().stage; }
    const QList<StemEntity> &stems() const { return m_cubit->state().stems; }
    std::optional<QString> errorText() const { return m_cubit->state().errorText; }
    bool isPlaying() const { return m_cubit->state().playing; }
    const std::optional<StemSelection> &selection() const { return m_cubit->state().selection; }

    void togglePlay() { m_cubit->togglePlay(); }
    void toggleStem(int index) { m_cubit->toggleStem(index); }
    void seek(double fraction) { m_cubit->seek(fraction); }
    void setSelection(std::optional<StemSelection> selection) { m_cubit->setSelection(selection); }
    // What Enter does: presses the focused button of the page (a menu button opens its menu).
    void pressFocusedControl();
    QCoro::Task<void> exportStems(ExportMode mode);

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void stageChanged(StemsPage::LoadStage stage);

private:
    QCoro::Task<std::optional<QString>> askSavePath(QString suggestedName);
    QString saveFolder() const;
    void showStage(LoadStage stage);
    void focusCurrentControl();
    void buildReadyView();
    void refreshLoadingView();
    void refreshReadyView();
    QString statusText() const;

    SoundEntity m_sound;
    StemsCubit *m_cubit;
    std::optional<double> m_normaliser;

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
