#pragma once

#include "feature/domain/entities/library_entity.h"
#include "feature/domain/entities/sound_entity.h"
#include "feature/domain/entities/type_entity.h"
#include "feature/presentation/bloc/manager/manager_state.h"

#include <QColor>
#include <QList>
#include <QString>
#include <chrono>

// The arithmetic of the result rows: column spans, cell texts, colours, which tracks a list
// shows, and the drag-selection edges. No widgets here, so all of it can be checked by
// tables; the row delegate, the header and the views only call it and paint.
namespace SoundListGeometry {

// Cells of a row, left to right.
enum class Column {
    // Star, tick box or delete button, depending on the scene.
    first,
    // The set scene's tick box.
    setCheck,
    title,
    // Downloads and set scenes only.
    license,
    duration,
    tempo,
    key,
    library,
    moods,
};

struct ColumnSpan
{
    Column column;
    int x = 0;
    int width = 0;

    friend bool operator==(const ColumnSpan &, const ColumnSpan &) = default;
};

// A row of `width` pixels split 3 : 98 (3 : 3 : 98 in the set scene); the 98 part shared by
// the cells it holds in the ratio 48 : 5 : 10 : 6 : 6 : 12 : 11 (the 5 only where the licence
// cell exists). Spans touch and end exactly at `width`; an empty list when width <= 0.
QList<ColumnSpan> columns(int width, SelectedScene scene);
// The span of one column, or a zero-width span when the scene has no such cell.
ColumnSpan span(const QList<ColumnSpan> &spans, Column column);
// The column under x, or none when x lies outside the row.
std::optional<Column> columnAt(const QList<ColumnSpan> &spans, int x);

bool hasLicenseColumn(SelectedScene scene);

// Whole minutes (two digits at least, never wrapped at 60), a colon, the remaining whole
// seconds in two digits: 03:25, 75:05. A negative duration reads as 00:00.
QString durationText(std::chrono::milliseconds duration);
// bpm rounded to the nearest integer when above 0, else empty.
QString tempoText(double bpm);

// The row's text colour: grey once listened, else the accent on the focused row, else
// near-white.
QColor rowTextColor(bool listened, bool focused);
// The accent, faint, behind the track the player holds; else the row colour.
QColor rowBackground(bool isPlayerTrack);

inline const QColor kAccent{0x56, 0xE3, 0xA6};
inline const QColor kGrey{0xAF, 0xB2, 0xB3};
inline const QColor kNearWhite{0xED, 0xF0, 0xF6};
inline const QColor kRowColor{0x21, 0x23, 0x2A};

// The list of a scene, before filtering: favourites, the open set's tracks, the downloads,
// the listened tracks, or the tracks of the past search being shown. Other scenes have none.
QList<SoundEntity> tracksForScene(const ManagerState &state, SelectedScene scene);
inline QList<SoundEntity> tracksForScene(const ManagerState &state)
{
    return tracksForScene(state, state.scene);
}
// The tracks whose library is selected and whose kind's id is one of the selected kinds', in
// their order.
QList<SoundEntity> filterTracks(const QList<SoundEntity> &tracks,
                                const QList<LibraryEntity> &selectedLibraries,
                                const QList<TypeEntity> &selectedTypes);

// Drag selection of the downloads scene.
inline constexpr int kEdgePixels = 48;
inline constexpr int kAutoScrollStepPixels = 18;
inline constexpr int kAutoScrollIntervalMs = 16;
// Height of the bar that follows the pointer while a row is dragged onto a set.
inline constexpr int kDragBarHeight = 18;
inline constexpr int kDragBarAlpha = 200;
inline constexpr int kPlayerTrackAlpha = 36;

// Whether a press at x (in a list `width` wide) can start a drag selection: only on the
// tick boxes, within 3/104 of the width.
bool startsDragSelection(double x, double width);

enum class ScrollDirection { none, up, down };
// Near the top edge while scrolled down: up; else near the bottom edge while not at the end:
// down; else none. `y` is measured from the list's top, `height` is the list's.
ScrollDirection autoScrollDirection(double y, double height, int scrollValue, int scrollMaximum);
// The scroll position one tick later, clamped to [minimum, maximum].
int autoScrollStep(int scrollValue, ScrollDirection direction, int minimum, int maximum);

} // namespace SoundListGeometry
