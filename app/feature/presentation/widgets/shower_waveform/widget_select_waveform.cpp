/*
 * Lets the user pick a stretch of a track on its waveform and has that stretch cut to a file that
 * can be dragged out. Mouse events become pan and tap calls, which write drawing coordinates
 * (local x plus m_offset) into the interval; a finished pan, a double tap or a matched pair of
 * marks then goes through startCut to the coroutine runCut. The cutter's ready flag ties the parts
 * together: it is dropped before the interval's ends are moved, and while it is down the drag
 * source stays hidden and the box carries the preparing label. Signals of the interval and the
 * cutter bring the drag source, the failure badge and the painting up to date. The cutter and the
 * holder are held as QPointer because either may go away first.
 */
#include "feature/presentation/widgets/shower_waveform/widget_select_waveform.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/platform/async_task.h"
#include "core/services/download_stats_guard.h"
#include "feature/presentation/widgets/admin_alert.h"
#include "feature/presentation/bloc/player/audio_cutter.h"
#include "feature/presentation/widgets/shower_waveform/download_status_layer.h"
#include "feature/presentation/bloc/player/player_reports.h"
#include "feature/presentation/bloc/player/player_texts.h"
#include "feature/presentation/bloc/player/position_convertor.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {
// Both parameters are taken by value, so the coroutine frame owns them while the request is under
// way. A failed outcome and an exception both make the guard forget the id, so that a later drag
// of the same track can be counted; neither reaches the caller, they are only reported.
QCoro::Task<void> countDragOut(int id, StatisticsSender send)
{
    const QString where = QStringLiteral("drag-out");
    try {
        // Named, not built inside the co_await: GCC 12 can destroy such a temporary twice.
        const QueryParamsStats params{QueryParamsStats::kDownload, id};
        const VoidOutcome outcome = co_await send(params);
        if (outcome.isFailure()) {
            DownloadStatsGuard::instance().forget(id);
            reportPlayerError(QStringLiteral("Statistics not registered (") + where
                              + QStringLiteral("): ") + outcome.failure().toString());
        }
    } catch (const std::exception &error) {
        DownloadStatsGuard::instance().forget(id);
        reportPlayerError(QStringLiteral("Statistics call failed (") + where + QStringLiteral("): ")
                          + QString::fromUtf8(error.what()));
    }
}
// "1:05": the times a screen reader says for the playhead and the selection.
QString clockText(qint64 ms)
{
    // Negative times count as 0, and minutes are not split into hours: 65000 ms gives "1:05",
    // 3600000 ms gives "60:00".
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The failure badge: above everything drawn over the waveform, and a button, so a click or
// Enter on it fetches the edit copy again.
class FailureBadge : public QPushButton {
public:
    explicit FailureBadge(QWidget *parent)
        : QPushButton(parent)
    {
        setObjectName(QStringLiteral("editCopyFailureBadge"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The transparent border has the same width as the focused one, so gaining focus changes
        // the colour without shifting the text. The selector matches the object name set above;
        // the two must change together.
        setStyleSheet(QStringLiteral(
                          "QPushButton#editCopyFailureBadge { background: rgba(0,0,0,200); color: white;"
                          " border: 2px solid transparent; border-radius: 12px; padding: 3px 12px; }"
                          "QPushButton#editCopyFailureBadge:focus { border-color: %1; }")
                          .arg(QColor(AppTheme::kError).name()));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A plain QPushButton reacts to Space, and to Enter only as a dialog's default button, so
        // Enter is turned into a click here.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

std::optional<DragItem> selectionDragItem(AudioCutter *cutter, const IntervalConvertor &interval,
                                          const QString &title, int soundtrackId,
                                          StatisticsSender send)
{
    // The report tells apart a missing file with the ready flag up from one where the cut was not
    // ready or there was no cutter.
    if (!cutter || !cutter->fileCut()) {
        reportPlayerError(QStringLiteral("Drag-out attempted with fileCut == null (isCutReady=")
                          + (cutter && cutter->isCutReady() ? QStringLiteral("true")
                                                            : QStringLiteral("false"))
                          + QLatin1Char(')'));
        return std::nullopt;
    }
    DragItem item;
    item.localData = QStringLiteral("audio-item");
    item.filePath = *cutter->fileCut();
    item.suggestedName =
        PlayerTexts::dragFileName(item.filePath, title, interval.startT(), interval.endT());
    // Runs when the drag session ends, maybe long after this function returned, so it holds its
    // own id and sender and refers to neither the cutter nor the interval. The sender is tested
    // first: without one the guard is not asked at all.
    item.onSessionEnd = [soundtrackId, send = std::move(send)] {
        if (!send || !DownloadStatsGuard::instance().shouldCount(soundtrackId))
            return;
        fireAndForget(countDragOut(soundtrackId, send));
    };
    return item;
}

SelectWaveform::SelectWaveform(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_cutter(m_in.cutter)
{
    setObjectName(QStringLiteral("SelectWaveform"));
    // Move events are needed without a pressed button too, for the wait cursor over a running cut.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_cutter && !m_cutter->isTrackReady())
        m_statusLayer = new DownloadStatusLayer(m_cutter, this);
    m_dragSource = new DragableWidget(
        [this]() -> std::optional<DragItem> {
            return selectionDragItem(m_cutter, *m_in.interval, m_in.title, m_in.soundtrackId,
                                     m_in.sendStatistics);
        },
        this);
    m_dragSource->hide();
    if (m_in.interval) {
        connect(m_in.interval, &IntervalConvertor::changed, this, [this] {
            updateDragSource();
            update();
        });
    }
    if (m_cutter) {
        connect(m_cutter, &AudioCutter::cutReadyChanged, this, [this] {
            updateDragSource();
            update();
        });
        connect(m_cutter, &AudioCutter::trackReadyChanged, this, [this](bool ready) {
            // The layer is needed only until the track is ready. The pointer is cleared at once
            // because the object lives on until the event loop deletes it, and the resize and
            // badge code test that pointer.
            if (ready && m_statusLayer) {
                m_statusLayer->deleteLater();
                m_statusLayer = nullptr;
            }
            update();
        });
        connect(m_cutter, &AudioCutter::downloadFailedChanged, this, [this] {
            updateFailureBadge();
            update();
        });
    }
    m_failureBadge = new FailureBadge(this);
    m_failureBadge->setText(QStringLiteral("\u26A0 ") + l10n(L10n::editCopyFailed) + QStringLiteral(" \u00B7 ")
                            + l10n(L10n::editCopyRetry));
    m_failureBadge->setAccessibleName(l10n(L10n::editCopyFailed));
    m_failureBadge->setAccessibleDescription(l10n(L10n::editCopyRetry));
    connect(m_failureBadge, &QPushButton::clicked, this, [this] {
        // The holder is looked up at click time, so one given by setHolder after construction is
        // used as well.
        if (m_holder)
            m_holder->retry();
        else if (m_cutter)
            m_cutter->requestRetry();
    });
    updateFailureBadge();
    // Turns the spinner of a running cut.
    auto *spin = new QTimer(this);
    spin->setInterval(80);
    connect(spin, &QTimer::timeout, this, [this] {
        // The timer holds no animation state: it only asks for a repaint, and paintEvent works out
        // the angle from the clock. With no selection or a ready cut a tick does nothing.
        if (m_in.interval && m_in.interval->isSelect() && m_cutter && !m_cutter->isCutReady())
            update();
    });
    spin->start();
}

QString SelectWaveform::preparingText()
{
    return l10n(L10n::preparingClip);
}

void SelectWaveform::setSamples(QList<double> samples)
{
    m_picture.setSamples(std::move(samples));
    update();
}

void SelectWaveform::setScrollOffset(double offset)
{
    if (m_offset == offset)
        return;
    m_offset = offset;
    // The drag source is placed in widget coordinates, so it has to move along with the scrolled
    // selection.
    updateDragSource();
    update();
}

void SelectWaveform::setTrackLength(std::chrono::milliseconds length)
{
    m_length = length;
}

bool SelectWaveform::isFailureShown() const
{
    return m_playbackFailed || (m_cutter && m_cutter->downloadFailed());
}

void SelectWaveform::setPlaybackFailed(bool failed)
{
    if (m_playbackFailed == failed)
        return;
    m_playbackFailed = failed;
    // The order matters: updateFailureBadge runs after this and hides the layer again if the
    // download itself has failed.
    if (m_statusLayer)
        m_statusLayer->setVisible(!failed);
    updateFailureBadge();
    update();
}

void SelectWaveform::updateFailureBadge()
{
    if (!m_failureBadge)
        return;
    const bool shown = isFailureShown();
    if (m_statusLayer && m_cutter && m_cutter->downloadFailed())
        m_statusLayer->hide();
    // The size has to be settled before the move, as centring uses it: a badge 200 wide in an area
    // of 800 goes to x = 300.
    m_failureBadge->adjustSize();
    m_failureBadge->move((width() - m_failureBadge->width()) / 2, 10);
    m_failureBadge->setVisible(shown);
    if (shown)
        m_failureBadge->raise();
}

bool SelectWaveform::isTrackReady() const
{
    return m_cutter && m_cutter->isTrackReady();
}

void SelectWaveform::showBusyDialog()
{
    // panUpdate gets here on each mouse move while the track is not ready; the flag keeps those
    // calls from stacking up dialogs.
    if (m_busyShowing)
        return;
    m_busyShowing = true;
    // The pointer is a parameter and not a capture: a coroutine copies its parameters into its
    // frame, while captures stay in the lambda object, which is gone once this method returns. It
    // is tested after the wait because the widget may be destroyed while the dialog is open.
    auto show = [](QPointer<SelectWaveform> self) -> QCoro::Task<void> {
        const QString text = l10n(L10n::trackStillDownloading);
        co_await NavigationService::instance().showDialogWindow(new AdminAlert(text));
        if (self)
            self->m_busyShowing = false;
    };
    fireAndForget(show(QPointer<SelectWaveform>(this)));
}

// Takes one step of a drag. The first step fixes the start and the later ones move the end, until
// panEnd arms m_newPan again. A drag that begins inside the selection leaves it alone for all its
// steps.
void SelectWaveform::panUpdate(QPointF local)
{
    if (!isTrackReady()) {
        showBusyDialog();
        return;
    }
    IntervalConvertor &interval = *m_in.interval;
    const double x = toDrawing(local.x());
    if (m_newPan && interval.inSelect(x))
        m_panBeganInside = true;
    if (m_panBeganInside)
        return;
    if (m_newPan) {
        m_newPan = false;
        // Dropped before the ends move: each change of the interval runs updateDragSource, which
        // would otherwise offer the old file under the new selection.
        m_cutter->setCutReady(false);
        interval.setStartX(x);
    } else if (!(local.x() > 0 && local.x() < width() && local.y() > 0 && local.y() < height())) {
        // Steps on or beyond the border of the widget are ignored, so the end stays at the last
        // point inside. The first step is exempt, since it sets the start.
        return;
    }
    interval.setEndX(x);
}

void SelectWaveform::panEnd()
{
    if (!isTrackReady())
        return;
    m_panBeganInside = false;
    m_newPan = true;
    if (!m_in.interval->isSelect())
        return;
    startCut();
}

void SelectWaveform::tapDown(QPointF local)
{
    // A press outside the selection drops it at once, so the drag that may follow starts afresh; a
    // press inside keeps it for panUpdate to recognise. The tap methods expect an interval to be
    // set.
    if (!m_in.interval->inSelect(toDrawing(local.x())))
        m_in.interval->clear();
}

void SelectWaveform::tapUp(QPointF local)
{
    const double x = toDrawing(local.x());
    if (m_in.interval->isSelect() && !m_in.interval->inSelect(x))
        return;
    if (m_in.controller) {
        // The controller turns the position into a time, which is read back for the holder;
        // without a known time the holder is not told.
        m_in.controller->setPositionX(x);
        if (m_holder && m_in.controller->positionTime())
            m_holder->movePlayhead(*m_in.controller->positionTime());
    }
    update();
}

void SelectWaveform::tap()
{
    m_in.interval->clear();
}

void SelectWaveform::doubleTap()
{
    if (!isTrackReady()) {
        showBusyDialog();
        return;
    }
    m_cutter->setCutReady(false);
    // Selects what is visible, not the whole track: at offset 300 and width 800 the selection runs
    // from 300 to 1100 in drawing coordinates.
    m_in.interval->setStartX(toDrawing(0));
    m_in.interval->setEndX(toDrawing(width()));
    startCut();
}

void SelectWaveform::markAt(bool start, std::chrono::microseconds at)
{
    if (!isTrackReady()) {
        showBusyDialog();
        return;
    }
    IntervalConvertor &interval = *m_in.interval;
    const bool selected = interval.isSelect();
    // The other end comes from the current selection if there is one, else from the mark that
    // waits. With 10 s to 20 s selected, a new start at 15 s gives 15 s to 20 s; a start at 25 s
    // drops the old end, clears the selection and waits.
    std::optional<Micros> from = selected ? interval.startT() : m_markIn;
    std::optional<Micros> to = selected ? interval.endT() : m_markOut;
    if (start)
        from = at;
    else
        to = at;
    // A start at or after the end (an end at or before the start) begins a new part from it.
    if (from && to && *to <= *from) {
        if (start)
            to.reset();
        else
            from.reset();
    }
    const PositionConvertor &point = interval.first();
    const auto xOf = [&point](std::optional<Micros> t) -> std::optional<double> {
        if (!t)
            return std::nullopt;
        return PositionConvertor::xAt(*t, point.width(), point.scale(), point.duration());
    };
    // Both positions are worked out before the interval is touched, because `point` refers to data
    // inside it.
    const std::optional<double> fromX = xOf(from);
    const std::optional<double> toX = xOf(to);
    m_cutter->setCutReady(false);
    // Also taken when a time is known but has no position; the times are then kept as marks and no
    // cut starts.
    if (!fromX || !toX) {
        m_markIn = from;
        m_markOut = to;
        if (selected)
            interval.clear();
        update();
        return;
    }
    m_markIn.reset();
    m_markOut.reset();
    interval.setStartX(*fromX);
    interval.setEndX(*toX);
    startCut();
}

void SelectWaveform::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted even when no menu opens, so the event does not travel on to the parent widget.
    event->accept();
    if (!m_in.interval->isSelect())
        return;
    auto *menu = new QMenu(this);
    // popup returns at once and a new menu is made for each request, so the menu has to delete
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(l10n(L10n::copyClip));
    copy->setObjectName(QStringLiteral("copyClip"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(m_cutter && m_cutter->isCutReady());
    connect(copy, &QAction::triggered, this, &SelectWaveform::copyRequested);
    menu->popup(event->globalPos());
}

void SelectWaveform::clearSelection()
{
    // Marks can wait while nothing is selected, so they are dropped before the early return below.
    if (m_markIn || m_markOut) {
        m_markIn.reset();
        m_markOut.reset();
        update();
    }
    if (!m_in.interval->isSelect())
        return;
    m_in.interval->clear();
    if (m_cutter)
        m_cutter->setCutReady(false);
}

void SelectWaveform::startCut()
{
    const auto start = m_in.interval->startT();
    const auto end = m_in.interval->endT();
    // A cut needs both times; while the interval cannot give one of them, nothing starts.
    if (!start || !end || !m_cutter)
        return;
    fireAndForget(runCut(*start, *end));
}

QCoro::Task<void> SelectWaveform::runCut(std::chrono::microseconds start,
                                         std::chrono::microseconds end)
{
    // The widget, the cutter or the holder may be destroyed while the cut runs. The guarded
    // pointers and the copied callback live in the coroutine frame, so after the wait nothing is
    // read through `this` until `self` has been tested.
    QPointer<SelectWaveform> self(this);
    QPointer<AudioCutter> cutter = m_cutter;
    QPointer<PlayerCubit> holder = m_holder;
    const std::function<void()> pause = m_in.pause;
    QString failure;
    try {
        auto cutting = holder ? holder->cut(start, end) : cutter->cutAudio(start, end);
        co_await std::move(cutting);
    } catch (const std::exception &error) {
        // Only the message is kept here; the handling follows after the try block. The failure is
        // reported even if the widget is gone, but the selection is cleared and cutFailed sent
        // only while it lives.
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        reportPlayerError(QStringLiteral("cutAudio failed: ") + failure);
        if (self) {
            self->m_in.interval->clear();
            Q_EMIT self->cutFailed(failure);
        }
        co_return;
    }
    if (!self)
        co_return;
    // Playback is paused only after a successful cut. A holder that went away during the wait is
    // null by now, and the callback takes its place.
    if (holder)
        holder->pause();
    else if (pause)
        pause();
    Q_EMIT cutFinished();
}

void SelectWaveform::updateDragSource()
{
    // The drag source covers the selection only while its cut is ready. Otherwise it is hidden and
    // the presses reach this widget as ordinary gestures.
    const bool ready = m_in.interval && m_in.interval->isSelect() && m_cutter
                       && m_cutter->isCutReady();
    if (!ready) {
        m_dragSource->hide();
        return;
    }
    // From drawing to widget coordinates, clipped to the visible area: start 150 and length 100 at
    // offset 200 give -50 to 50, of which 0 to 50 remains. A selection scrolled out completely
    // leaves an empty rectangle and hides the source.
    const QRectF box(m_in.interval->startX() - m_offset, 0, m_in.interval->lengthX(), height());
    m_dragSource->setGeometry(box.toAlignedRect().intersected(rect()));
    m_dragSource->setVisible(!m_dragSource->geometry().isEmpty());
    m_dragSource->raise();
}

void SelectWaveform::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_statusLayer)
        m_statusLayer->setGeometry(rect());
    // The badge comes second because both calls raise their widget: where they overlap, the badge
    // has to end up on top to be clickable.
    updateDragSource();
    updateFailureBadge();
}

void SelectWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x0E, 0x10, 0x14));
    const AudioController *controller = m_in.controller;
    const double scale = controller ? controller->scale() : 1.0;
    const QSize drawn(int(width() * scale), height());
    // An unknown length counts as one second, so the division below is never by zero.
    const double maxMs = m_length.count() > 0 ? double(m_length.count()) : 1000.0;
    // The controller's time is in microseconds and the length in milliseconds, hence the division.
    // It is capped at the length, so the played part ends at the right edge at the latest.
    const double elapsedMs =
        controller && controller->positionTime()
            ? std::min(double(controller->positionTime()->count()) / 1000.0, maxMs)
            : 0.0;
    refreshAccessibleText(qint64(elapsedMs));
    const bool ready = isTrackReady();
    // The played width is the elapsed share of the drawn width: 30 s of 120 s at a drawn width of
    // 1600 gives 400. Until the track is ready the waveform is painted in the inactive colour
    // alone.
    m_picture.paint(painter, drawn, m_offset, width(), drawn.width() * elapsedMs / maxMs, ready);

    // The line takes the controller's own x, which is in drawing coordinates, and is centred on
    // it, one pixel to each side.
    const double playhead = (controller ? controller->positionX().value_or(0) : 0) - m_offset;
    painter.fillRect(QRectF(playhead - 1, 0, 2, height()), Qt::white);

    const IntervalConvertor *interval = m_in.interval;
    // A start or end set by key that waits for its partner.
    for (const auto &mark : {m_markIn, m_markOut}) {
        if (!mark || !interval)
            continue;
        const PositionConvertor &point = interval->first();
        if (const auto x = PositionConvertor::xAt(*mark, point.width(), point.scale(),
                                                  point.duration()))
            painter.fillRect(QRectF(*x - m_offset - 1, 0, 2, height()), QColor(AppTheme::kPrimary));
    }
    if (interval && interval->isSelect()) {
        const QColor accent(AppTheme::kPrimary);
        const QRectF box(interval->startX() - m_offset, 0, interval->lengthX(), height());
        QColor fill = accent;
        // Faint enough for the waveform to show through the selection.
        fill.setAlpha(46);
        painter.fillRect(box, fill);
        painter.fillRect(QRectF(box.left(), 0, 2, height()), accent);
        painter.fillRect(QRectF(box.right() - 2, 0, 2, height()), accent);
        if (!m_cutter || !m_cutter->isCutReady()) {
            painter.setRenderHint(QPainter::Antialiasing);
            QFont font = painter.font();
            font.setPointSizeF(8.5);
            painter.setFont(font);
            const QFontMetrics metrics(font);
            const QString text = preparingText();
            // The 40 pixels hold the ring and the margins: 8 before the ring, 12 for the ring and
            // 6 after it put the text at 26, and the rest is room on the right.
            const double w = metrics.horizontalAdvance(text) + 40;
            const double h = metrics.height() + 10;
            const QRectF label(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 190));
            painter.drawRoundedRect(label, 6, 6);
            const QRectF ring(label.left() + 8, label.center().y() - 6, 12, 12);
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(Qt::NoBrush);
            // One degree per 3 ms makes a full turn in 1080 ms, so a timer tick of 80 ms moves the
            // ring by about 27 degrees. drawArc counts sixteenths of a degree, and the minus sign
            // turns it clockwise.
            const int angle = int(QDateTime::currentMSecsSinceEpoch() / 3 % 360);
            painter.drawArc(ring, -angle * 16, 270 * 16);
            painter.drawText(label.adjusted(26, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
}

void SelectWaveform::refreshAccessibleText(qint64 elapsedMs)
{
    // The playhead, the selection and the badges are only painted: a screen reader hears them
    // from here. Every change of them repaints, so the texts follow each one.
    const QString name = l10n(L10n::a11yWaveform) + QStringLiteral(", ") + m_in.title;
    QStringList parts{l10n(L10n::a11yPlayhead) + u' ' + clockText(elapsedMs) + u'/'
                      + clockText(m_length.count())};
    const IntervalConvertor *interval = m_in.interval;
    // Both times are tested as well, because they are dereferenced below and may be missing even
    // when something is selected.
    const bool selected = interval && interval->isSelect() && interval->startT() && interval->endT();
    if (selected) {
        parts << l10n(L10n::a11ySelection) + u' ' + clockText(interval->startT()->count() / 1000)
                     + QChar(0x2013) + clockText(interval->endT()->count() / 1000);
        if (!m_cutter || !m_cutter->isCutReady())
            parts << preparingText();
    } else {
        parts << l10n(L10n::a11yNoSelection);
    }
    if (m_cutter && m_cutter->downloadFailed())
        parts << l10n(L10n::editCopyFailed);
    const QString description = parts.join(QStringLiteral(", "));
    // This runs on each repaint, including those of the spinner, so the texts are set only when
    // they differ; otherwise the same words would be handed to the accessibility layer again and
    // again.
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void SelectWaveform::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Only remembered for now: whether this becomes a click or a drag is decided by how far the
    // pointer moves before the release.
    m_pressAt = event->position();
    m_panning = false;
    tapDown(event->position());
}

void SelectWaveform::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        // No drag is under way, so only the cursor is chosen: it shows waiting over a selection
        // whose cut is still running.
        const bool cutting = m_in.interval->isSelect() && m_cutter && !m_cutter->isCutReady()
                             && m_in.interval->inSelect(toDrawing(event->position().x()));
        setCursor(cutting ? Qt::WaitCursor : Qt::ArrowCursor);
        return;
    }
    if (!m_panning) {
        if ((event->position() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_panning = true;
        // The drag starts where the button went down, not where the threshold was crossed. With a
        // threshold of 10, a press at 100 and a first accepted move to 112 select from 100 to 112.
        panUpdate(*m_pressAt);
    }
    panUpdate(event->position());
}

void SelectWaveform::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a remembered press is ignored; this is how the second release of a double
    // click passes without effect.
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return;
    m_pressAt.reset();
    if (m_panning) {
        m_panning = false;
        panEnd();
        return;
    }
    // A click moves the playhead and leaves nothing selected, even when it lands inside the
    // selection.
    tapUp(event->position());
    tap();
}

void SelectWaveform::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends one more release after the double click. With the press forgotten that release is
    // ignored; otherwise it would count as a click and tap would clear the selection made here.
    m_pressAt.reset();
    doubleTap();
}
