/*
 * Holds the arithmetic and drawing of a row's small waveform as free functions without shared
 * state. The width from area gives a bar count, barLevels reduces the peaks to that many levels,
 * and picture draws them; playedWidth and timeAt convert between time and pixels in opposite
 * directions.
 */
#include "feature/presentation/widgets/sound_list/mini_waveform.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace MiniWaveform {

QRect area(const QRect &titleCell)
{
    if (titleCell.width() < kMinCellWidth)
        return {};
    // A 500 wide cell gives 210, a 700 wide one is capped at 260. QRect::right() is the last pixel
    // inside, hence the + 1 below.
    const int width = std::min(kMaxWidth, int(titleCell.width() * kCellShare));
    return QRect(titleCell.right() + 1 - width, titleCell.top() + kVerticalMargin, width,
                 std::max(0, titleCell.height() - 2 * kVerticalMargin));
}

int barCount(int width)
{
    // The last bar needs no gap after it, so one gap is added first: 8 pixels hold (8 + 1) / 3 = 3
    // bars.
    return width <= 0 ? 0 : (width + kBarGap) / (kBarWidth + kBarGap);
}

QList<float> barLevels(const QList<int> &peaks, int bars)
{
    QList<float> levels;
    const qsizetype n = peaks.size();
    if (n == 0 || bars <= 0)
        return levels;
    int loudest = 0;
    for (int p : peaks)
        loudest = std::max(loudest, std::abs(p));
    if (loudest == 0)
        return levels;
    levels.resize(bars);
    for (int b = 0; b < bars; ++b) {
        const qsizetype from = n * b / bars;
        // At least one peak per bar: 10 peaks over 4 bars split at 0, 2, 5, 7, while 2 peaks over
        // 4 bars are read as 0, 0, 1, 1.
        const qsizetype to = std::max(from + 1, n * (b + 1) / bars);
        int bar = 0;
        for (qsizetype i = from; i < to && i < n; ++i)
            bar = std::max(bar, std::abs(peaks[i]));
        levels[b] = float(bar) / float(loudest);
    }
    return levels;
}

std::optional<int> playedWidth(std::chrono::milliseconds position,
                               std::chrono::milliseconds duration, int width)
{
    if (duration.count() <= 0 || width <= 0)
        return std::nullopt;
    // 30 s of 120 s over 200 pixels gives 50; timeAt turns 50 back into 30 s.
    const double share = std::clamp(double(position.count()) / double(duration.count()), 0.0, 1.0);
    return int(std::lround(share * width));
}

std::optional<std::chrono::milliseconds> timeAt(int x, int width,
                                                std::chrono::milliseconds duration)
{
    if (duration.count() <= 0 || width <= 0)
        return std::nullopt;
    const double share = std::clamp(double(x) / double(width), 0.0, 1.0);
    return std::chrono::milliseconds(std::llround(share * double(duration.count())));
}

QImage picture(const QList<float> &levels, QSize size, const QColor &color, qreal ratio)
{
    if (levels.isEmpty() || size.isEmpty())
        return {};
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // From here on the painter works in device-independent units, so the bar sizes need no
    // scaling.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const double mid = size.height() / 2.0;
    for (int b = 0; b < levels.size(); ++b) {
        const int x = b * (kBarWidth + kBarGap);
        if (x >= size.width())
            break;
        // A silent stretch still shows as a thin line, so the picture reads as one track.
        const double half = std::max(0.5, double(levels[b]) * mid);
        p.fillRect(QRectF(x, mid - half, kBarWidth, 2 * half), color);
    }
    p.end();
    return image;
}

} // namespace MiniWaveform
