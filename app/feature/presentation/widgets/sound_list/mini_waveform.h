#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <chrono>
#include <optional>

// The small waveform of a result row: where it sits in the title cell, its bars reduced from the
// peaks the track record carries, and the mapping between its pixels and the track's time. No
// widgets here; the row delegate paints what these return and the view maps clicks through them.
namespace MiniWaveform {

inline constexpr int kBarWidth = 2;
inline constexpr int kBarGap = 1;
// The picture takes this share of a title cell, at most kMaxWidth, and is left out of a cell
// too narrow to hold the title beside it.
inline constexpr double kCellShare = 0.42;
inline constexpr int kMaxWidth = 260;
inline constexpr int kMinCellWidth = 220;
inline constexpr int kVerticalMargin = 6;

// The room of the picture at the right end of a title cell; null when the cell is too narrow.
// Every row of a list gets the same room, whether or not its track has peaks, so the titles and
// columns stand still.
QRect area(const QRect &titleCell);

// How many bars fit `width` pixels.
int barCount(int width);

// One level (0..1) per bar: the loudest peak of the bar's share of the peaks, over the loudest
// peak of the track, as the player's waveform scales them. Fewer peaks than bars spread each
// peak over several bars. Empty without peaks, without bars, or when every peak is silent.
QList<float> barLevels(const QList<int> &peaks, int bars);

// The width from the picture's left edge that `position` of a track `duration` long has played,
// clamped to [0, width]; none when the duration or the width is not positive.
std::optional<int> playedWidth(std::chrono::milliseconds position,
                               std::chrono::milliseconds duration, int width);

// The track time under `x` pixels from the picture's left edge, clamped to the track; none
// when the duration or the width is not positive.
std::optional<std::chrono::milliseconds> timeAt(int x, int width,
                                                std::chrono::milliseconds duration);

// The bars drawn in `color`, mirrored around the middle line, `size` device-independent pixels
// at `ratio` device pixels each; transparent between the bars.
QImage picture(const QList<float> &levels, QSize size, const QColor &color, qreal ratio);

} // namespace MiniWaveform
