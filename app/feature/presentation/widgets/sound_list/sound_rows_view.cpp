/*
 * Turns mouse, keyboard, scroll and playback events into calls on the row actions and the model;
 * the delegate draws the rows. A press is held in m_press until the release makes it a click or
 * enough movement makes it a row drag, while a press in the tick area of the downloads scene also
 * starts m_drag, which ticks rows as the pointer passes. The focused row lives in the model's
 * context, so keys, clicks and tab focus all move it through focusRow. Scrolling, layout changes
 * and new rows lead to checkNearEnd, which asks for more rows.
 */
#include "feature/presentation/widgets/sound_list/sound_rows_view.h"

#include "feature/presentation/bloc/manager/manager_cubit.h"
#include "feature/presentation/bloc/player/audio_player.h"
#include "feature/presentation/widgets/sound_list/mini_waveform.h"
#include "feature/presentation/widgets/sound_list/sound_list_model.h"
#include "feature/presentation/widgets/sound_list/sound_row_actions.h"
#include "feature/presentation/widgets/sound_list/sound_row_delegate.h"
#include "feature/presentation/widgets/sound_list/track_drag.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

using namespace SoundListGeometry;

SoundRowsView::SoundRowsView(SoundListModel *model, SoundRowActions *actions, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_actions(actions)
    , m_delegate(new SoundRowDelegate(model, this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    // Every row has the same height, so the view never measures rows it does not show.
    setUniformItemSizes(true);
    // Scroll bar values are then pixels, so the auto-scroll of a drag selection can move by less
    // than a row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar keeps its room even when the rows fit, so the columns stand still between a
    // short list and a long one, and under the header.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Focus and ticks are kept in the model's context, not in Qt's selection, and row drags are
    // started by startRowDrag, so the view's own handling of both is switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_Hover, false);
    // The rows paint every pixel they cover and paintEvent fills the rest, so nothing beneath
    // the list is painted first: the first page of a search costs one fill of its area less.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    // paintEvent reads this Base brush to fill what no track row covers, so the colour set here
    // shows as the line between rows and the space below them.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, kRowColor.darker(130));
    setPalette(colors);

    m_autoScroll.setInterval(kAutoScrollIntervalMs);
    connect(&m_autoScroll, &QTimer::timeout, this, &SoundRowsView::autoScrollTick);
    // Being single-shot, the timer can be restarted by each key repeat, which pushes the playing
    // back until the repeats stop.
    m_audition.setSingleShot(true);
    m_audition.setInterval(kAuditionDelay);
    connect(&m_audition, &QTimer::timeout, this, &SoundRowsView::auditionFocused);
    if (AudioPlayer *player = m_actions->player())
        connect(player, &AudioPlayer::positionChanged, this, &SoundRowsView::followPlayhead);
    // Both signals are needed: scrolling changes the value, while added rows or a resize can
    // change the range and leave the value as it was.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SoundRowsView::checkNearEnd);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &SoundRowsView::checkNearEnd);
}

int SoundRowsView::focusedRow() const
{
    return m_model->context().focusedRow;
}

// The focus is set even when the row is out of range, but scrolling needs a valid index. The bound
// is rowCount, which may include a status row, whereas the keys stay within soundCount.
void SoundRowsView::focusRow(int row)
{
    m_model->setFocusedRow(row);
    if (row >= 0 && row < m_model->rowCount())
        scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
}

void SoundRowsView::resizeEvent(QResizeEvent *event)
{
    // The list gets lower when the player panel opens under it for the chosen track: the row
    // in use stays in sight if it was before.
    const int row = focusedRow();
    const int oldHeight = event->oldSize().height();
    // The old height is not positive on a first resize, when there is no earlier position to keep.
    // During a drag selection a scroll from here would move other rows under the pointer.
    const bool keep = row >= 0 && row < m_model->rowCount() && oldHeight > 0
                      && event->size().height() < oldHeight && !m_drag.active;
    // Taken before the base class lays the rows out again. With an old height of 400, a row
    // spanning 360 to 395 was fully in sight and is scrolled back if the new height is 300; one
    // ending at 410 was already cut off and is left alone.
    const QRect before = keep ? visualRect(m_model->index(row)) : QRect();
    QListView::resizeEvent(event);
    if (keep && before.top() >= 0 && before.bottom() < oldHeight)
        scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
}

SelectedScene SoundRowsView::scene() const
{
    return m_model->context().scene;
}

// The width is raised to at least 1 because a pixmap without width is null and could not be
// filled.
QPixmap SoundRowsView::dragBar(int width)
{
    QPixmap bar(std::max(1, width), kDragBarHeight);
    QColor color = kAccent;
    color.setAlpha(kDragBarAlpha);
    bar.fill(color);
    return bar;
}

void SoundRowsView::activateRow(int row)
{
    const SoundEntity *sound = m_model->soundAt(row);
    if (!sound)
        return;
    // Copied because the pointer leads into the model, and the calls below could change the model
    // while the track is still needed.
    const SoundEntity track = *sound;
    m_actions->load(track);
    focusRow(row);
    m_actions->listen(track);
}

void SoundRowsView::clickCell(int row, const QPoint &pos)
{
    const SoundEntity *sound = m_model->soundAt(row);
    if (!sound)
        return;
    const SoundEntity track = *sound;
    const QList<ColumnSpan> spans = columns(viewport()->width(), scene());
    // A position outside the columns counts as the title, so a click in a gap still activates the
    // row.
    switch (columnAt(spans, pos.x()).value_or(Column::title)) {
    case Column::first:
        if (scene() == SelectedScene::collectionScene)
            m_actions->removeFromSet(track);
        else if (scene() == SelectedScene::downloadsScene)
            m_actions->toggleTick(track.id);
        else
            m_actions->toggleFavorite(track);
        return;
    case Column::setCheck:
        m_actions->toggleTick(track.id);
        return;
    case Column::license: {
        // From the set scene's licence icon the set travels with the request.
        std::optional<int> setId;
        // Without a manager or a selected set the id stays empty and the request goes out for the
        // track alone.
        if (scene() == SelectedScene::collectionScene && m_actions->manager()
            && m_actions->manager()->state().selectedSet)
            setId = m_actions->manager()->state().selectedSet->id;
        m_actions->requestLicense(track.id, setId);
        return;
    }
    case Column::title: {
        const QRect wave = miniWaveformRect(row);
        if (!track.track.waveform.isEmpty() && wave.contains(pos)) {
            // The position is passed relative to the waveform: a click at x 230 on one starting at
            // 200 gives 30. When no time comes back, the click falls through and activates the row
            // like one on the text.
            if (const auto at = MiniWaveform::timeAt(pos.x() - wave.left(), wave.width(),
                                                      track.duration)) {
                m_actions->playFrom(track, *at);
                focusRow(row);
                m_actions->listen(track);
                return;
            }
        }
        activateRow(row);
        return;
    }
    default:
        activateRow(row);
        return;
    }
}

QRect SoundRowsView::miniWaveformRect(int row) const
{
    return SoundRowDelegate::miniWaveformRect(visualRect(m_model->index(row)), scene());
}

void SoundRowsView::followPlayhead(std::chrono::microseconds position)
{
    // Stored first, because the played width below is worked out from the model's playhead. The
    // cast cuts off the fraction, so 1999 microseconds become 1 millisecond.
    m_model->setPlayhead(std::chrono::duration_cast<std::chrono::milliseconds>(position));
    const int row = m_model->playerRow();
    const SoundEntity *sound = m_model->soundAt(row);
    if (!sound || sound->track.waveform.isEmpty())
        return;
    const QRect wave = miniWaveformRect(row);
    if (wave.isNull() || !viewport()->rect().intersects(wave))
        return;
    const int played =
        MiniWaveform::playedWidth(m_model->playhead(), sound->duration, wave.width()).value_or(0);
    // Reports come far more often than the bar moves a pixel. If the width is 40 twice running for
    // the same row, the second report ends here; a change of row repaints even at an equal width.
    if (row == m_paintedPlayRow && played == m_paintedPlayWidth)
        return;
    m_paintedPlayRow = row;
    m_paintedPlayWidth = played;
    // The playhead's line reaches a little above and below the bars.
    viewport()->update(wave.adjusted(-1, -2, 1, 2));
}

int SoundRowsView::pageRows() const
{
    // One row less than fits, so a row of the old page stays in sight as a landmark: a height of
    // 400 holds 11 rows of 36 and moves 10. A very low view still moves 1.
    return std::max(1, viewport()->height() / SoundRowDelegate::kRowHeight - 1);
}

// Stopping the timer when auditioning is off drops a start left over from earlier repeats. On a
// single press it is stopped as well, or the row could be started a second time.
void SoundRowsView::audition(bool repeated)
{
    if (!m_actions->isAuditioning()) {
        m_audition.stop();
        return;
    }
    if (repeated) {
        m_audition.start();
        return;
    }
    m_audition.stop();
    auditionFocused();
}

void SoundRowsView::auditionFocused()
{
    // The focused row is looked up when the timer fires, not when it was started, so the row that
    // plays is where the focus came to rest.
    const SoundEntity *sound = m_model->soundAt(focusedRow());
    if (!sound)
        return;
    const SoundRowContext &ctx = m_model->context();
    // A track already in the player is left as it is instead of jumping back to its beginning.
    if (ctx.playerTrack && *ctx.playerTrack == *sound)
        return;
    const SoundEntity track = *sound;
    m_actions->playFrom(track, std::chrono::milliseconds(0));
    m_actions->listen(track);
}

void SoundRowsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const int row = indexAt(pos).row();
    // Recorded even below the last row, where the row is -1; the release turns that down.
    m_press = Press{row, pos, false};
    event->accept();

    if (scene() != SelectedScene::downloadsScene
        || !startsDragSelection(pos.x(), viewport()->width()))
        return;
    const SoundEntity *sound = m_model->soundAt(row);
    if (!sound)
        return;
    m_drag.active = true;
    m_drag.anchorId = sound->id;
    // The whole sweep does what a click on the first row would do: starting on an unticked row
    // ticks the rows passed, starting on a ticked one unticks them.
    m_drag.selectMode = !m_model->context().tickedIds.contains(sound->id);
    m_drag.lastChangedId.reset();
    m_drag.lastPos = pos;
}

void SoundRowsView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    const QPoint pos = event->position().toPoint();
    if (m_drag.active) {
        // Stored before checkEdges, which reads it, and kept for autoScrollTick, which runs while
        // the pointer rests.
        m_drag.lastPos = pos;
        checkEdges();
        applySelectionAt(pos);
        return;
    }
    if (!m_press || m_press->dragStarted || !(event->buttons() & Qt::LeftButton))
        return;
    if ((pos - m_press->pos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Judged by where the press began, not where the pointer is now, so a shaky click on a star or
    // tick box never drags the row.
    const auto column = columnAt(columns(viewport()->width(), scene()), m_press->pos.x());
    if (column == Column::first || column == Column::setCheck)
        return;
    // Set before the drag starts, so that if the row has no track any more and startRowDrag
    // returns early, the release is still not taken for a click.
    m_press->dragStarted = true;
    startRowDrag(m_press->row);
}

void SoundRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Both values must be read before stopDragSelection clears m_drag.
    const bool wasSelecting = m_drag.active;
    const bool selectionChanged = m_drag.lastChangedId.has_value();
    stopDragSelection();
    if (!m_press || event->button() != Qt::LeftButton)
        return;
    const Press press = *m_press;
    m_press.reset();
    // A sweep that changed no row goes on as a plain click, which is how a single tick box gets
    // toggled in the drag area.
    if (press.dragStarted || (wasSelecting && selectionChanged))
        return;
    const QPoint pos = event->position().toPoint();
    // Two positions below the rows both give -1 and would compare equal, hence the separate test
    // for a negative row.
    if (indexAt(pos).row() != press.row || press.row < 0)
        return;
    clickCell(press.row, pos);
}

// Qt sends this event in place of the second press, so without forwarding it the second release
// would find no m_press and do nothing.
void SoundRowsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is just another click: the row plays again, the star toggles again.
    mousePressEvent(event);
}

void SoundRowsView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // From the keyboard (the menu key, Shift+F10) the menu belongs to the row the keys act
    // on and opens over it.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const int row = focusedRow();
        const SoundEntity *sound = m_model->soundAt(row);
        if (!sound)
            return;
        const QRect rect = visualRect(m_model->index(row));
        const QPoint at(rect.left() + rect.width() / 3, rect.bottom());
        m_actions->openMenu(*sound, viewport()->mapToGlobal(at));
        return;
    }
    const SoundEntity *sound = m_model->soundAt(indexAt(event->pos()).row());
    if (sound)
        m_actions->openMenu(*sound, event->globalPos());
}

void SoundRowsView::keyPressEvent(QKeyEvent *event)
{
    const int focused = focusedRow();
    // Counts tracks only, which keeps the keys off a status row. With no focused row the
    // navigation keys are accepted but move nothing.
    const int count = m_model->soundCount();
    std::optional<int> target;
    switch (event->key()) {
    case Qt::Key_Up:
        if (focused >= 0)
            target = std::max(0, focused - 1);
        break;
    case Qt::Key_Down:
        if (focused >= 0) {
            if (focused + 1 < count)
                target = focused + 1;
            else
                Q_EMIT moreRowsWanted();
        }
        break;
    case Qt::Key_PageUp:
        if (focused >= 0)
            target = std::max(0, focused - pageRows());
        break;
    case Qt::Key_PageDown:
        if (focused >= 0 && count > 0) {
            // With 50 tracks, focus on 45 and pages of 10, this gives 49 rather than 55, and
            // reaching the last row also asks for more.
            target = std::min(count - 1, focused + pageRows());
            if (*target == count - 1)
                Q_EMIT moreRowsWanted();
        }
        break;
    case Qt::Key_Home:
        if (focused >= 0 && count > 0)
            target = 0;
        break;
    case Qt::Key_End:
        if (focused >= 0 && count > 0) {
            target = count - 1;
            Q_EMIT moreRowsWanted();
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const SoundEntity *sound = m_model->soundAt(focused)) {
            const SoundEntity track = *sound;
            // Otherwise a pending audition could fire after the load and start the same row
            // through playFrom.
            m_audition.stop();
            m_actions->load(track);
            m_actions->listen(track);
        }
        break;
    default:
        // Space, the arrows across, the letters and the rest belong to the page (the player
        // answers them), not to a search by typed letters in the rows.
        event->ignore();
        return;
    }
    event->accept();
    // A key that leaves the focus where it is, such as Home on the first row, does not start the
    // row again.
    if (target && *target != focused) {
        focusRow(*target);
        audition(event->isAutoRepeat());
    }
}

void SoundRowsView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Reached from the keyboard, the list has a row for the keys to act on, and shows it.
    const Qt::FocusReason reason = event->reason();
    // Focus by mouse is left out because the click itself picks the row; focusing another one here
    // could scroll the list under the pointer.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason) {
        const int focused = focusedRow();
        if (focused >= 0 && focused < m_model->soundCount()) {
            focusRow(focused);
        } else if (m_model->soundCount() > 0) {
            // Without a usable focus the row at the top edge is taken, so the list hardly moves;
            // if that is not a track row, the first one is used.
            const int top = indexAt(QPoint(0, 0)).row();
            focusRow(top >= 0 && top < m_model->soundCount() ? top : 0);
        }
    }
    viewport()->update();
}

void SoundRowsView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void SoundRowsView::startRowDrag(int row)
{
    const SoundEntity *sound = m_model->soundAt(row);
    if (!sound)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(TrackDrag::mimeData(*sound));
    const int width = visualRect(m_model->index(row)).width();
    drag->setPixmap(dragBar(width));
    // The bar is as wide as the row, so holding it at the pressed x keeps it lined up with the
    // row. This needs m_press, which is cleared just after.
    drag->setHotSpot(QPoint(m_press ? m_press->pos.x() : 0, kDragBarHeight / 2));
    m_press.reset();
    // Runs its own event loop until the drop, so the press is cleared and the track's data packed
    // beforehand.
    drag->exec(Qt::CopyAction);
}

void SoundRowsView::applySelectionAt(const QPoint &pos)
{
    const SoundEntity *sound = m_model->soundAt(indexAt(pos).row());
    // The pointer sends many moves within one row; comparing with the last changed id passes each
    // row to the manager once per visit. The row the drag began on is not changed by the sweep.
    if (!sound || sound->id == m_drag.anchorId || sound->id == m_drag.lastChangedId)
        return;
    const int id = sound->id;
    m_drag.lastChangedId = id;
    if (m_actions->manager())
        m_actions->manager()->setDownloadedSoundSelected(id, m_drag.selectMode);
}

void SoundRowsView::checkEdges()
{
    const QScrollBar *bar = verticalScrollBar();
    // Value and maximum are passed as distances from the minimum. A running timer is not started
    // again below, since each move would reset its interval and steady movement could hold back
    // the ticks.
    m_scrollDirection = autoScrollDirection(m_drag.lastPos.y(), viewport()->height(),
                                            bar->value() - bar->minimum(),
                                            bar->maximum() - bar->minimum());
    if (m_scrollDirection == ScrollDirection::none)
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start();
}

void SoundRowsView::autoScrollTick()
{
    QScrollBar *bar = verticalScrollBar();
    if (!m_drag.active || bar->maximum() <= bar->minimum()) {
        m_autoScroll.stop();
        return;
    }
    bar->setValue(autoScrollStep(bar->value(), m_scrollDirection, bar->minimum(), bar->maximum()));
    // The rows have moved under a resting pointer, so the row now at its last position is handled
    // as if the pointer had moved there.
    applySelectionAt(m_drag.lastPos);
}

void SoundRowsView::stopDragSelection()
{
    m_drag = DragSelection{};
    m_scrollDirection = ScrollDirection::none;
    m_autoScroll.stop();
}

void SoundRowsView::paintEvent(QPaintEvent *event)
{
    // A track's row fills its own rectangle; the line under it, status rows and the space below
    // the last row take the list's background.
    QRegion uncovered = event->region();
    const QRect area = viewport()->rect();
    const QModelIndex top = indexAt(area.topLeft());
    if (top.isValid()) {
        for (int row = top.row(); row < m_model->soundCount(); ++row) {
            const QRect rect = visualRect(m_model->index(row));
            if (rect.top() > area.bottom())
                break;
            uncovered -= rect.adjusted(0, 0, 0, -1);
        }
    }
    if (!uncovered.isEmpty()) {
        // The painter lives in this block so that it is finished before the base class opens its
        // own on the same viewport. Filling comes first, so the rows are drawn over it.
        QPainter painter(viewport());
        const QBrush background = palette().brush(QPalette::Base);
        for (const QRect &rect : uncovered)
            painter.fillRect(rect, background);
    }
    QListView::paintEvent(event);
}

void SoundRowsView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // checkNearEnd does nothing while the view is hidden, so rows that arrived meanwhile are
    // checked now, once control is back in the event loop.
    QTimer::singleShot(0, this, &SoundRowsView::checkNearEnd);
}

void SoundRowsView::hideEvent(QHideEvent *event)
{
    // A view hidden in the middle of a drag may not get the release, and its auto-scroll timer
    // would keep running.
    stopDragSelection();
    QListView::hideEvent(event);
}

void SoundRowsView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // The scroll range catches up with the new rows only after the next layout pass.
    QTimer::singleShot(0, this, &SoundRowsView::checkNearEnd);
}

void SoundRowsView::checkNearEnd()
{
    // A list nobody sees needs no more rows yet.
    const int count = m_model->soundCount();
    if (!isVisible() || count == 0)
        return;
    // Measured on the last row itself: the scroll bar's range catches up with new rows only
    // after a layout pass, and a stale range would read as "at the end" and page on.
    const QRect last = visualRect(m_model->index(count - 1));
    if (!last.isValid())
        return;
    // With a height of 400 the limit is 400 + 3 * 36 = 508, so a last row ending at or above 508
    // asks for more. Nothing here remembers an earlier request, so the signal can repeat for the
    // same last row and receivers have to cope with that.
    if (last.bottom() <= viewport()->height() + kNearEndRows * SoundRowDelegate::kRowHeight)
        Q_EMIT moreRowsWanted();
}
