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
    // The share (0..1) of the half height each pixel column of a waveform `width` wide reaches:
    // the loudest sample within the column, or the line between the two samples around it when
    // there are fewer samples than columns. Empty without samples or room.
    static QList<double> columnLevels(const QList<double> &samples, int width);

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
