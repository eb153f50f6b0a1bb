#pragma once

#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"

#include <QListView>
#include <QPoint>
#include <QTimer>
#include <chrono>
#include <optional>

class SoundListModel;
class SoundRowActions;
class SoundRowDelegate;

// The scrolling body of both result lists: one painted row per track, with the row gestures
// (click, context menu, drag onto a set), the Up/Down/Enter keys, and in the downloads scene
// the drag selection over the tick boxes with its auto-scroll at the edges.
class SoundRowsView : public QListView
{
    Q_OBJECT
public:
    // How close (in rows) to the last loaded row the view asks for more.
    static constexpr int kNearEndRows = 3;
    // How long the focus must rest on a row reached by a held key's repeats before it plays:
    // longer than the repeat, so running down the list starts only the row where it stops. A
    // key pressed on its own plays its row at once.
    static constexpr std::chrono::milliseconds kAuditionDelay{70};

    SoundRowsView(SoundListModel *model, SoundRowActions *actions, QWidget *parent = nullptr);

    int focusedRow() const;
    // Focuses a row (the focus callback of the rows) and scrolls it into view.
    void focusRow(int row);

    bool isDragSelecting() const { return m_drag.active; }
    bool isAutoScrolling() const { return m_autoScroll.isActive(); }
    // A held key moved the focus while auditioning, and its row is about to play.
    bool isAuditionPending() const { return m_audition.isActive(); }

    // The bar that follows the pointer while a row is dragged.
    static QPixmap dragBar(int width);

Q_SIGNALS:
    // The last loaded rows are (nearly) in view, or Down was pressed on the last row.
    void moreRowsWanted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Press
    {
        int row = -1;
        QPoint pos;
        bool dragStarted = false;
    };
    struct DragSelection
    {
        bool active = false;
        int anchorId = 0;
        bool selectMode = true;
        std::optional<int> lastChangedId;
        QPoint lastPos;
    };

    SelectedScene scene() const;
    void activateRow(int row);
    void clickCell(int row, const QPoint &pos);
    void startRowDrag(int row);
    void applySelectionAt(const QPoint &pos);
    void checkEdges();
    void autoScrollTick();
    void stopDragSelection();
    void checkNearEnd();
    // Rows one Page Up or Page Down moves.
    int pageRows() const;
    // Plays the focused row, at once for a key pressed on its own, after the pause for a
    // held key's repeat.
    void audition(bool repeated);
    void auditionFocused();
    void followPlayhead(std::chrono::microseconds position);
    // The small waveform's room in `row`, or null.
    QRect miniWaveformRect(int row) const;

    SoundListModel *m_model;
    SoundRowActions *m_actions;
    SoundRowDelegate *m_delegate;
    std::optional<Press> m_press;
    DragSelection m_drag;
    QTimer m_autoScroll;
    QTimer m_audition;
    // The played width last painted in the player's row, so a position report that moves no
    // pixel repaints nothing.
    int m_paintedPlayRow = -1;
    int m_paintedPlayWidth = -1;
    SoundListGeometry::ScrollDirection m_scrollDirection = SoundListGeometry::ScrollDirection::none;
};
