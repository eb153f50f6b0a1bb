#pragma once

// Draws a list of peaks as rounded bars with the played part highlighted, the selection and
// the playhead; used by every stem card and by the transport's mixed waveform. The decisions
// (bar rectangles, colours, what is played, whether to repaint) are pure functions.
#include "feature/domain/entities/stem_entity.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

struct StemWaveformStyle
{
    QList<double> peaks;
    QColor colour;
    double progress = 0;
    bool active = true;
    std::optional<StemSelection> selection;
    std::optional<QColor> dimColour;
    double gap = 2;
};

struct WaveformBar
{
    QRectF rect;
    bool played = false;
};

struct StemWaveformLayout
{
    QList<WaveformBar> bars;
    QColor bright;
    QColor dim;
    std::optional<QRectF> selection;
    std::optional<double> playheadX;
};

// Nothing for an empty list or when the bars would have no width.
StemWaveformLayout layoutStemWaveform(const StemWaveformStyle &style, QSizeF size);

// Whether a painting of `before` is stale for `after`; the peaks count as changed only when
// they are another list.
bool stemWaveformNeedsRepaint(const StemWaveformStyle &before, const StemWaveformStyle &after);

void paintStemWaveform(QPainter &painter, QSizeF size, const StemWaveformStyle &style);

// Position over duration in milliseconds, clamped to 0..1; 0 for a zero duration.
double playbackProgress(qint64 positionMs, qint64 durationMs);
