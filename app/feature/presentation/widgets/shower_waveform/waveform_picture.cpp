/*
 * Turns a list of sample values into a closed, mirrored shape, paints it once per size in three
 * colours, and serves repaints by copying strips of the resulting pixmaps. setSamples only marks
 * the pixmaps as outdated; the next paint that has samples and room builds them again through
 * rebuild and outline. The three pixmaps and m_builtFor belong together: they show the same shape
 * at that one size.
 */
#include "feature/presentation/widgets/shower_waveform/waveform_picture.h"

#include "common/app_theme.h"

#include <QPainter>
#include <algorithm>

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

QPolygonF WaveformPicture::outline(const QList<double> &samples, QSizeF size)
{
    QPolygonF polygon;
    if (samples.isEmpty() || size.width() <= 0 || size.height() <= 0)
        return polygon;
    // Heights are relative to the largest magnitude: for {1, -2} in 100 x 40 the top points are
    // (0, 10) and (100, 0), mirrored to (100, 40) and (0, 30). All-zero samples use a peak of 1,
    // which avoids 0 / 0 and gives a flat line.
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    if (peak <= 0)
        peak = 1;
    const double mid = size.height() / 2.0;
    const double step = samples.size() > 1 ? size.width() / double(samples.size() - 1) : 0;
    polygon.reserve(samples.size() * 2 + 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        polygon.append(QPointF(double(i) * step, mid - std::abs(samples[i]) / peak * mid));
    // A lone sample has step 0, so a second point at the right edge gives the shape its width.
    if (samples.size() == 1)
        polygon.append(QPointF(size.width(), polygon.first().y()));
    for (qsizetype i = polygon.size() - 1; i >= 0; --i)
        polygon.append(QPointF(polygon[i].x(), 2 * mid - polygon[i].y()));
    return polygon;
}

void WaveformPicture::setSamples(QList<double> samples)
{
    m_samples = std::move(samples);
    // An invalid size differs from each non-empty size that paint lets through, so the next such
    // paint rebuilds.
    m_builtFor = QSize();
}

void WaveformPicture::rebuild(QSize size)
{
    m_builtFor = size;
    const QPolygonF shape = outline(m_samples, QSizeF(size));
    auto draw = [&](QColor color) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(shape);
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
    // The played part inside the visible window: with playedX 250, offset 200 and 100 visible
    // pixels the split is at 50. Clamping covers a playhead scrolled out on either side, where
    // only one picture is copied.
    const int split = std::clamp(int(playedX) - left, 0, visibleWidth);
    if (split > 0)
        painter.drawPixmap(QRect(0, 0, split, height), m_played, QRect(left, 0, split, height));
    if (split < visibleWidth)
        painter.drawPixmap(QRect(split, 0, visibleWidth - split, height), m_rest,
                           QRect(left + split, 0, visibleWidth - split, height));
}
