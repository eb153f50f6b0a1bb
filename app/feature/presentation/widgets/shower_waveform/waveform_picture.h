#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QSize>

class QPainter;

// The waveform of a track as a filled outline, mirrored around the middle line, drawn once per
// size into two pictures (played and not yet played) so that each tick of the playhead only
// copies pixels.
class WaveformPicture {
public:
    // The outline of `samples` over `size`: one point per sample along the top half, back along
    // the bottom; empty without samples or room.
    static QPolygonF outline(const QList<double> &samples, QSizeF size);

    void setSamples(QList<double> samples);
    const QList<double> &samples() const { return m_samples; }

    // Draws the part [offsetX, offsetX + visible width) of a waveform `drawnSize` wide at (0, 0)
    // of the painter, the part left of `playedX` (drawing coordinates) in the active colour.
    void paint(QPainter &painter, QSize drawnSize, double offsetX, int visibleWidth,
               double playedX, bool active);

    static QColor activeColor();
    static QColor playedColor();
    static QColor inactiveColor();

private:
    void rebuild(QSize size);

    QList<double> m_samples;
    QSize m_builtFor;
    QPixmap m_rest;
    QPixmap m_played;
    QPixmap m_inactive;
};
