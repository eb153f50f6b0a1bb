#include "feature/presentation/widgets/shower_waveform/waveform_picture.h"

#include "common/app_theme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

QColor WaveformPicture::activeColor()
{
    return QColor(0xC8, 0xCC, 0xD6);
}

QColor WaveformPicture::playedColor()
{
    return QColor(AppTheme::kPrimary);
}

QColor WaveformPicture::inactiveColor()
{
    return QColor(0x4A, 0x4E, 0x58);
}

QList<double> WaveformPicture::columnLevels(const QList<double> &samples, int width)
{
    QList<double> levels;
    if (samples.isEmpty() || width <= 0)
        return levels;
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    if (peak <= 0)
        peak = 1;
    const qsizetype n = samples.size();
    levels.resize(width);
    for (int x = 0; x < width; ++x) {
        // The samples spread evenly over the width, the first at x = 0 and the last at the end.
        const double from = n > 1 ? double(x) * double(n - 1) / double(width) : 0;
        const double to = n > 1 ? double(x + 1) * double(n - 1) / double(width) : 0;
        const qsizetype first = qsizetype(std::floor(from));
        const qsizetype last = std::min<qsizetype>(n - 1, qsizetype(std::ceil(to)));
        double level;
        if (last - first <= 1) {
            const double t = from - double(first);
            const double a = std::abs(samples[first]);
            const double b = std::abs(samples[std::min<qsizetype>(first + 1, n - 1)]);
            level = a + (b - a) * t;
        } else {
            level = 0;
            for (qsizetype i = first; i <= last; ++i)
                level = std::max(level, std::abs(samples[i]));
        }
        levels[x] = level / peak;
    }
    return levels;
}

void WaveformPicture::setSamples(QList<double> samples)
{
    m_samples = std::move(samples);
    m_builtFor = QSize();
}

void WaveformPicture::rebuild(QSize size)
{
    m_builtFor = size;
    // One bar per pixel column, mirrored around the middle line: the filled outline of the
    // samples at the cost of the width, whatever their number.
    const QList<double> levels = columnLevels(m_samples, size.width());
    const double mid = size.height() / 2.0;
    auto draw = [&](QColor color) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        for (int x = 0; x < levels.size(); ++x) {
            const double half = std::max(0.5, levels[x] * mid);
            p.fillRect(QRectF(x, mid - half, 1, 2 * half), color);
        }
        return pixmap;
    };
    m_rest = draw(activeColor());
    m_played = draw(playedColor());
    m_inactive = draw(inactiveColor());
}

void WaveformPicture::paint(QPainter &painter, QSize drawnSize, double offsetX, int visibleWidth,
                            double playedX, bool active)
{
    if (drawnSize.isEmpty() || m_samples.isEmpty())
        return;
    if (m_builtFor != drawnSize)
        rebuild(drawnSize);
    const int left = int(offsetX);
    const int height = drawnSize.height();
    if (!active) {
        painter.drawPixmap(QRect(0, 0, visibleWidth, height), m_inactive,
                           QRect(left, 0, visibleWidth, height));
        return;
    }
    const int split = std::clamp(int(playedX) - left, 0, visibleWidth);
    if (split > 0)
        painter.drawPixmap(QRect(0, 0, split, height), m_played, QRect(left, 0, split, height));
    if (split < visibleWidth)
        painter.drawPixmap(QRect(split, 0, visibleWidth - split, height), m_rest,
                           QRect(left + split, 0, visibleWidth - split, height));
}
