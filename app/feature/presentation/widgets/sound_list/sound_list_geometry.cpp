/*
 * Computes what the result rows need from plain values: cell spans, texts, colours, the tracks to
 * show and scroll steps. columns() makes the span list that span() and columnAt() search, so
 * painting and hit-testing agree when both use a list made for the same width and scene.
 * tracksForScene() picks a scene's tracks and filterTracks() narrows such a list. Nothing is kept
 * between calls.
 */
#include "feature/presentation/widgets/sound_list/sound_list_geometry.h"

#include <algorithm>
#include <cmath>

namespace SoundListGeometry {

namespace {

// One cell's share of the width, relative to the sum of the shares it is laid out with.
struct Flex
{
    Column column;
    int flex;
};

// Lays `flexes` out over [x, x + width), rounding the running sum so that the spans touch
// and the last one ends exactly at the edge.
void layOut(const QList<Flex> &flexes, int x, int width, QList<ColumnSpan> &out)
{
    int total = 0;
    for (const Flex &f : flexes)
        total += f.flex;
    int running = 0;
    int left = x;
    for (const Flex &f : flexes) {
        running += f.flex;
        // For 3 : 98 over 1010 pixels the right edges are 30 and 1010. Rounding each width by
        // itself could leave gaps or miss the edge; here the last running sum equals the total, so
        // the last edge is exact. Multiplying as double also avoids integer overflow.
        const int right = x + int(std::lround(double(width) * running / total));
        out.append(ColumnSpan{f.column, left, right - left});
        left = right;
    }
}

} // namespace

bool hasLicenseColumn(SelectedScene scene)
{
    return scene == SelectedScene::downloadsScene || scene == SelectedScene::collectionScene;
}

QList<ColumnSpan> columns(int width, SelectedScene scene)
{
    QList<ColumnSpan> spans;
    if (width <= 0)
        return spans;
    // The 98 part is laid out first as one block, then shared by the cells it holds.
    QList<Flex> outer{{Column::first, 3}};
    if (scene == SelectedScene::collectionScene)
        outer.append({Column::setCheck, 3});
    outer.append({Column::title, 98});
    layOut(outer, 0, width, spans);
    // The block only measures where the cells begin. It is taken out again so that the title
    // appears once, as a cell.
    const ColumnSpan block = spans.takeLast();
    const int left = block.x;

    // The shares add up to 98 with the licence cell and to 93 without it, when the other cells
    // widen to fill the block. At width 1010 without it, the title gets 980 * 48 / 93, rounded to
    // 506 pixels.
    QList<Flex> cells{{Column::title, 48}};
    if (hasLicenseColumn(scene))
        cells.append({Column::license, 5});
    cells.append({{Column::duration, 10},
                  {Column::tempo, 6},
                  {Column::key, 6},
                  {Column::library, 12},
                  {Column::moods, 11}});
    layOut(cells, left, width - left, spans);
    return spans;
}

ColumnSpan span(const QList<ColumnSpan> &spans, Column column)
{
    for (const ColumnSpan &s : spans)
        if (s.column == column)
            return s;
    return ColumnSpan{column, 0, 0};
}

// The left edge belongs to a span and the right edge does not, so an x on a border falls in the
// right-hand cell and a zero-width span is never hit.
std::optional<Column> columnAt(const QList<ColumnSpan> &spans, int x)
{
    for (const ColumnSpan &s : spans)
        if (x >= s.x && x < s.x + s.width)
            return s.column;
    return std::nullopt;
}

QString durationText(std::chrono::milliseconds duration)
{
    // The division drops the fraction: 205900 ms gives 205 seconds and reads as 03:25.
    const qint64 totalSeconds = std::max<qint64>(0, duration.count() / 1000);
    const qint64 minutes = totalSeconds / 60;
    const qint64 seconds = totalSeconds % 60;
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString tempoText(double bpm)
{
    // The comparison is negated so that NaN, which compares false with everything, ends here too.
    // Infinity has no integer to round to.
    if (!(bpm > 0) || !std::isfinite(bpm))
        return {};
    return QString::number(std::llround(bpm));
}

QColor rowTextColor(bool listened, bool focused)
{
    if (listened)
        return kGrey;
    return focused ? kAccent : kNearWhite;
}

QColor rowBackground(bool isPlayerTrack)
{
    if (!isPlayerTrack)
        return kRowColor;
    // A copy is made faint, as the accent itself is shared; 36 of 255 is about 14 percent opacity.
    QColor faint = kAccent;
    faint.setAlpha(kPlayerTrackAlpha);
    return faint;
}

// An absent set, activity or past search gives an empty list, not an error.
QList<SoundEntity> tracksForScene(const ManagerState &state, SelectedScene scene)
{
    switch (scene) {
    case SelectedScene::favoriteScene:
        return state.favorites;
    case SelectedScene::collectionScene:
        return state.selectedSet ? state.selectedSet->stores : QList<SoundEntity>{};
    case SelectedScene::downloadsScene:
        return state.downloads;
    case SelectedScene::listenedScene:
        return state.activity ? state.activity->listen : QList<SoundEntity>{};
    case SelectedScene::historySearchScene:
        if (state.activity && state.historyQuery)
            if (const QList<SoundEntity> *sounds = state.activity->searchSounds(*state.historyQuery))
                return *sounds;
        return {};
    default:
        return {};
    }
}

QList<SoundEntity> filterTracks(const QList<SoundEntity> &tracks,
                                const QList<LibraryEntity> &selectedLibraries,
                                const QList<TypeEntity> &selectedTypes)
{
    // An empty selection of libraries or of kinds lets no track through; it does not mean "all".
    QList<SoundEntity> shown;
    shown.reserve(tracks.size());
    for (const SoundEntity &sound : tracks) {
        if (!selectedLibraries.contains(sound.library))
            continue;
        // A track whose kind has no id matches no selected kind.
        const bool kindSelected =
            sound.type.id && std::any_of(selectedTypes.begin(), selectedTypes.end(),
                                         [&](const TypeEntity &t) { return t.id == sound.type.id; });
        if (kindSelected)
            shown.append(sound);
    }
    return shown;
}

// In a list 1040 wide this accepts 0 to 30, both ends included. Without the width test, x = 0 in a
// list of no width would pass.
bool startsDragSelection(double x, double width)
{
    return width > 0 && x >= 0 && x <= width * 3.0 / 104.0;
}

// The top is tested first, so it wins where both edge zones overlap in a list under 96 pixels
// high. A pointer beyond the list still scrolls: a negative y counts as the top, a y past the
// height as the bottom.
ScrollDirection autoScrollDirection(double y, double height, int scrollValue, int scrollMaximum)
{
    if (y < kEdgePixels && scrollValue > 0)
        return ScrollDirection::up;
    if (height - y < kEdgePixels && scrollValue < scrollMaximum)
        return ScrollDirection::down;
    return ScrollDirection::none;
}

int autoScrollStep(int scrollValue, ScrollDirection direction, int minimum, int maximum)
{
    int next = scrollValue;
    if (direction == ScrollDirection::up)
        next -= kAutoScrollStepPixels;
    else if (direction == ScrollDirection::down)
        next += kAutoScrollStepPixels;
    // std::clamp needs its lower bound not to exceed the upper one, so a maximum below the minimum
    // is raised to it. From 10, a step up gives -8, which becomes 0 when the minimum is 0.
    return std::clamp(next, minimum, std::max(minimum, maximum));
}

} // namespace SoundListGeometry
