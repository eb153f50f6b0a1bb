#pragma once

class QPushButton;

#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/bloc/player/player_cubit.h"
#include "feature/presentation/widgets/shower_waveform/dragable_widget.h"
#include "feature/presentation/widgets/shower_waveform/waveform_picture.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class AudioController;
class AudioCutter;
class DownloadStatusLayer;
class IntervalConvertor;

// The drag item of a ready cut, under the name made of the title and the cut times; the
// "download" statistic goes out when the drag session ends, at most once per track while the
// guard remembers it. None (and a report) when there is no cut file.
std::optional<DragItem> selectionDragItem(AudioCutter *cutter, const IntervalConvertor &interval,
                                          const QString &title, int soundtrackId,
                                          StatisticsSender send);

// The visible waveform area of the player: draws the waveform, the playhead and the selection,
// and turns pointer gestures into the selection (drag), a playhead move (click), the whole
// visible part (double click) or a drag-out (press on a ready selection). Positions are taken
// in drawing coordinates, so a zoomed, scrolled waveform selects what the user sees.
class SelectWaveform : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        AudioController *controller = nullptr;
        IntervalConvertor *interval = nullptr;
        AudioCutter *cutter = nullptr;
        std::function<void()> pause;
        QString title;
        int soundtrackId = 0;
        StatisticsSender sendStatistics;
    };

    SelectWaveform(Inputs inputs, QWidget *parent = nullptr);

    // The player holder the gestures go to: cuts, playhead moves, pauses and the retry of a
    // failed edit copy. Without one they go to the cutter and the controller directly.
    void setHolder(PlayerCubit *holder) { m_holder = holder; }

    void setSamples(QList<double> samples);
    void setScrollOffset(double offset);
    double scrollOffset() const { return m_offset; }
    void setTrackLength(std::chrono::milliseconds length);

    bool isTrackReady() const;
    // The track cannot be played (missing or not audio): the failure badge shows, the only one.
    void setPlaybackFailed(bool failed);
    // The failure badge is drawn: the edit copy could not be fetched, or it does not play.
    bool isFailureShown() const;
    bool busyMessageShowing() const { return m_busyShowing; }
    DragableWidget *dragSource() const { return m_dragSource; }
    DownloadStatusLayer *statusLayer() const { return m_statusLayer; }
    // Shown with the failure; a click or Enter on it asks the cutter for a new fetch.
    QPushButton *failureBadge() const { return m_failureBadge; }

    // The gestures, in local coordinates of this area (public for keyboard-free tests).
    void panUpdate(QPointF local);
    void panEnd();
    void tapDown(QPointF local);
    void tapUp(QPointF local);
    void tap();
    void doubleTap();
    // Clears the selection and any start or end set by key and not yet matched.
    void clearSelection();
    // Sets the selection's start (`start`) or end at track time `at`, as the I and O keys do. With
    // the other end known and on the right side, the part is selected and cut as after a drag;
    // otherwise the mark waits for its partner.
    void markAt(bool start, std::chrono::microseconds at);
    std::optional<std::chrono::microseconds> pendingStart() const { return m_markIn; }
    std::optional<std::chrono::microseconds> pendingEnd() const { return m_markOut; }

    // How the selection box is drawn while its cut runs.
    static QString preparingText();

Q_SIGNALS:
    // A cut finished (done or discarded) or failed; tests wait on these.
    void cutFinished();
    void cutFailed(const QString &message);
    // The menu's copy entry was chosen.
    void copyRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    double toDrawing(double localX) const { return localX + m_offset; }
    void refreshAccessibleText(qint64 elapsedMs);
    void startCut();
    QCoro::Task<void> runCut(std::chrono::microseconds start, std::chrono::microseconds end);
    void showBusyDialog();
    void updateDragSource();
    void updateFailureBadge();

    Inputs m_in;
    QPointer<AudioCutter> m_cutter;
    QPointer<PlayerCubit> m_holder;
    WaveformPicture m_picture;
    double m_offset = 0;
    std::chrono::milliseconds m_length{0};
    bool m_newPan = true;
    bool m_panBeganInside = false;
    bool m_busyShowing = false;
    bool m_playbackFailed = false;
    std::optional<QPointF> m_pressAt;
    bool m_panning = false;
    std::optional<std::chrono::microseconds> m_markIn;
    std::optional<std::chrono::microseconds> m_markOut;
    DownloadStatusLayer *m_statusLayer = nullptr;
    DragableWidget *m_dragSource = nullptr;
    QPushButton *m_failureBadge = nullptr;
};
