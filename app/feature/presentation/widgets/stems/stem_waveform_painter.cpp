/*
 * Computes the geometry and colours of a stem's waveform and paints them. The layout step needs no
 * painter: it turns peaks, progress and selection into rectangles, which paintStemWaveform then
 * draws from back to front. A separate comparison tells a view whether a new style would look
 * different, and playbackProgress supplies a fraction in the range that the layout expects. These
 * functions keep no state between calls.
 */
#include "feature/presentation/widgets/stems/stem_waveform_painter.h"

#include "common/app_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

StemWaveformLayout layoutStemWaveform(const StemWaveformStyle &style, QSizeF size)
{
    StemWaveformLayout layout;
    const qsizetype n = style.peaks.size();
    if (n == 0)
        return layout;
    const double w = size.width();
    const double h = size.height();
    // Each peak gets an equal slot, less the gap: 100 peaks on 400 pixels with a gap of 2 give
    // bars 2 wide. With 200 peaks nothing is left, and the layout stays empty.
    const double barWidth = w / n - style.gap;
    if (barWidth <= 0)
        return layout;
    if (style.active) {
        layout.bright = style.colour;
        if (style.dimColour) {
            layout.dim = *style.dimColour;
        } else {
            layout.dim = style.colour;
            layout.dim.setAlphaF(0.28f);
        }
    } else {
        // An inactive stem ignores its own colour and dimColour and uses faint white instead.
        layout.bright = QColor(255, 255, 255);
        layout.bright.setAlphaF(0.18f);
        layout.dim = QColor(255, 255, 255);
        layout.dim.setAlphaF(0.06f);
    }
    const double playhead = w * style.progress;
    layout.bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double v = std::clamp(style.peaks[i], 0.0, 1.0);
        const double x = i * (barWidth + style.gap);
        // Bars grow both ways from the middle: a peak of 0.5 at height 40 gives a half of 10, so
        // the bar spans 10 to 30.
        const double half = v * h / 2;
        // The bar's left edge decides: at progress 0.5 on 400 pixels with slots of 4, the bar at
        // 200 counts as played and the one at 204 does not.
        layout.bars.append({QRectF(x, h / 2 - half, barWidth, 2 * half), style.active && x <= playhead});
    }
    if (style.selection)
        layout.selection = QRectF(QPointF(w * style.selection->start, 0),
                                  QPointF(w * style.selection->end, h));
    // No line at the very start or end, nor on an inactive stem.
    if (style.active && style.progress > 0 && style.progress < 1)
        layout.playheadX = playhead;
    return layout;
}

bool stemWaveformNeedsRepaint(const StemWaveformStyle &before, const StemWaveformStyle &after)
{
    // Peaks are compared by buffer address and length, not value by value, which stays cheap for
    // long waveforms. Equal peaks in another buffer cost one extra repaint.
    return before.progress != after.progress || before.active != after.active ||
           before.colour != after.colour || before.selection != after.selection ||
           before.dimColour != after.dimColour || before.gap != after.gap ||
           before.peaks.constData() != after.peaks.constData() ||
           before.peaks.size() != after.peaks.size();
}

void paintStemWaveform(QPainter &painter, QSizeF size, const StemWaveformStyle &style)
{
    const StemWaveformLayout layout = layoutStemWaveform(style, size);
    // An empty layout also means that no selection or playhead is drawn.
    if (layout.bars.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // For an opaque colour the glow has opacity 0.35, so the wide layer is painted at about 0.12
    // and the narrow one at 0.21.
    QColor glow = layout.bright;
    glow.setAlphaF(glow.alphaF() * 0.35f);
    for (const WaveformBar &bar : layout.bars) {
        if (bar.played) {
            // A soft halo in place of a blur: two widening, fading copies behind the bar.
            for (const double spread : {6.0, 3.0}) {
                QColor layer = glow;
                layer.setAlphaF(glow.alphaF() * (spread > 4 ? 0.35f : 0.6f));
                painter.setBrush(layer);
                painter.drawRoundedRect(bar.rect.adjusted(-spread / 2, -spread, spread / 2, spread), 4, 4);
            }
            painter.setBrush(layout.bright);
        } else {
            painter.setBrush(layout.dim);
        }
        painter.drawRoundedRect(bar.rect, 2, 2);
    }
    // Painted after the bars so that the tint lies over them; the playhead follows and stays on
    // top of both.
    if (layout.selection) {
        QColor fill = QColor::fromRgba(AppTheme::kPrimary);
        fill.setAlphaF(0.12f);
        painter.fillRect(*layout.selection, fill);
        QColor edge = QColor::fromRgba(AppTheme::kPrimary);
        edge.setAlphaF(0.75f);
        painter.setPen(QPen(edge, 1));
        painter.drawLine(QLineF(layout.selection->topLeft(), layout.selection->bottomLeft()));
        painter.drawLine(QLineF(layout.selection->topRight(), layout.selection->bottomRight()));
    }
    if (layout.playheadX) {
        QColor line(255, 255, 255);
        line.setAlphaF(0.9f);
        painter.setPen(QPen(line, 1.5));
        painter.drawLine(QLineF(*layout.playheadX, 0, *layout.playheadX, size.height()));
    }
    painter.restore();
}

double playbackProgress(qint64 positionMs, qint64 durationMs)
{
    // Covers a duration that is not known yet and avoids dividing by zero.
    if (durationMs <= 0)
        return 0;
    // The casts prevent integer division: 30000 of 120000 gives 0.25 instead of 0. A position past
    // the end gives 1.
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}
