#pragma once

#include "feature/domain/entities/sound_entity.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/bloc/player/player_state.h"
#include "feature/presentation/bloc/player/position_convertor.h"
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class AudioCutter;
class DownloadButton;
class ManagerCubit;
class PlayerCubit;
class QCheckBox;
class QLabel;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The thin bar above the waveform that resizes it: drag up to grow, down to shrink.
class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit ResizeHandle(QWidget *parent = nullptr);

Q_SIGNALS:
    void dragged(int dy);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_hover = false;
    std::optional<int> m_lastY;
};

// The player panel at the bottom of the main page: transport, volume, speed and zoom, the
// title and times, and the waveform with its playhead and selection. It shows the state of a
// player holder and forwards the gestures to it: built once, it follows every state in place
// (nothing picked, a pick on its way, a failed pick, a track); only the waveform is made anew
// for each arrival of a track.
class PlayerWidget : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        AudioPlayer *player = nullptr;
        std::optional<QList<double>> samples;
        // Shown instead of the waveform when there are no samples; taken over.
        QWidget *placeholder = nullptr;
        AudioCutter *cutter = nullptr;
        std::optional<QString> title;
        int soundtrackId = 0;
        std::optional<SoundEntity> sound;
        bool autoPlay = false;
        ManagerCubit *manager = nullptr;
        // Play from here once shown, whatever the auto-play flag says.
        std::optional<std::chrono::milliseconds> startAt;
        // The holder whose state the panel shows. Without one the panel makes its own over
        // `player` and shows the track (or the placeholder) described above, once.
        PlayerCubit *holder = nullptr;
    };

    explicit PlayerWidget(Inputs inputs, QWidget *parent = nullptr);
    ~PlayerWidget() override;

    static constexpr int kInitialHeight = 140;
    static constexpr int kMinHeight = 90;
    static constexpr int kMaxHeight = 420;
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 2.0;
    // What the keys move: the playhead (Shift: the short step), the volume in hundredths.
    static constexpr std::chrono::milliseconds kSeekStep{5000};
    static constexpr std::chrono::milliseconds kShortSeekStep{1000};
    static constexpr int kVolumeKeyStep = 5;

    // The waveform height after the handle moved by dy (negative is up).
    static int resizedHeight(int height, int dy);
    // The scale after one wheel step, or none when it would leave 0.5..2.0. `wheelDelta` is the
    // platform's vertical angle delta (positive when the wheel turns away from the user).
    static std::optional<double> wheelScale(double scale, int wheelDelta);
    // The time texts between bars: "| first | playhead | length |".
    static QString timeText(std::optional<qint64> cutterDurationMs,
                            std::optional<std::chrono::milliseconds> playhead,
                            std::optional<std::chrono::milliseconds> length);

    void play();
    void playPause();
    void stopPlayback();
    void applyScale(double scale);
    void setWaveformHeight(int height);

    // The keys the whole page gives the player (Space, the arrows across, I and O, Escape,
    // + and -, [ and ], Ctrl+= and Ctrl+-, Ctrl+C); false for any other key, or without a track.
    bool handlePageKey(QKeyEvent *event);
    // Moves the playhead by `delta` within the track and the player with it.
    void seekBy(std::chrono::milliseconds delta);
    // Puts the ready cut on the clipboard as a file and says so; says the clip is still being
    // made while its cut runs. False when there is no selection.
    bool copySelection();
    // "In 00:10.0 · Out 00:18.0 · Length 00:08.0", or empty without a selection.
    static QString selectionText(std::optional<std::chrono::microseconds> start,
                                 std::optional<std::chrono::microseconds> end);
    AudioController &controller() { return m_controller; }
    IntervalConvertor &interval() { return *m_interval; }
    SelectWaveform *selectWaveform() const { return m_select; }
    PlayerCubit *holder() const { return m_holder; }
    AudioPlayer::State playerState() const;
    double volume() const;
    double scale() const { return m_controller.scale(); }
    int waveformHeight() const { return m_height; }
    QToolButton *playButton() const { return m_play; }
    QToolButton *pauseButton() const { return m_pause; }
    QToolButton *stopButton() const { return m_stop; }
    DownloadButton *downloadButton() const { return m_download; }
    QLabel *timeLabel() const { return m_times; }
    QLabel *selectionLabel() const { return m_selectionText; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    QSlider *speedSlider() const { return m_speedSlider; }
    QSlider *scaleSlider() const { return m_scaleSlider; }
    QScrollBar *waveformScroll() const { return m_scroll; }
    QCheckBox *autoPlaySwitch() const { return m_autoPlay; }
    // True until a track is chosen: the panel shows its bar only and takes no focus.
    bool isIdle() const { return m_idle; }

    // The playhead follows what the player reports it played; nothing else moves it.
    void showPosition(std::chrono::microseconds position);

Q_SIGNALS:
    // The clip's file went to the clipboard.
    void selectionCopied(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBar();
    void applyState(const PlayerState &state);
    void setIdle(bool idle);
    void showContent(const PlayerState &state);
    void claimFocus();
    void layoutWaveform();
    void refreshButtons();
    void refreshTimes();
    void refreshSelectionText();
    // Keeps the playhead in sight on a zoomed waveform.
    void followPlayhead();
    void zoomStep(bool in);
    StatisticsSender statisticsSender() const;

    Inputs m_in;
    QPointer<PlayerCubit> m_holder;
    std::optional<std::chrono::milliseconds> m_length;
    int m_height = kInitialHeight;
    AudioController m_controller;
    IntervalConvertor *m_interval = nullptr;
    bool m_firstShown = false;
    // No track chosen yet: only the bar is shown.
    bool m_idle = false;
    // What the area shows now: the phase, the arrival and the error text it was made for.
    std::optional<PlayerState::Phase> m_shownPhase;
    quint64 m_shownArrival = 0;
    QString m_shownError;

    ResizeHandle *m_handle = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_area = nullptr;
    QVBoxLayout *m_areaColumn = nullptr;
    SelectWaveform *m_select = nullptr;
    QWidget *m_placeholder = nullptr;
    QScrollBar *m_scroll = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_pause = nullptr;
    QToolButton *m_stop = nullptr;
    QCheckBox *m_autoPlay = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QLabel *m_volumeText = nullptr;
    QSlider *m_speedSlider = nullptr;
    QLabel *m_speedText = nullptr;
    QSlider *m_scaleSlider = nullptr;
    QLabel *m_scaleText = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_times = nullptr;
    QLabel *m_selectionText = nullptr;
    DownloadButton *m_download = nullptr;
    QString m_shownTimes;
};
