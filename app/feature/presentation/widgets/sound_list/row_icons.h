#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The small line icons of the result rows and their header, drawn as vectors so they stay
// sharp at any scale and need no picture files.
namespace RowIcons {

void star(QPainter &p, const QRectF &box, const QColor &color, bool filled);
void bin(QPainter &p, const QRectF &box, const QColor &color);
void checkBox(QPainter &p, const QRectF &box, const QColor &color, bool checked);
// A few bars of a waveform: stems can be made from this track.
void wave(QPainter &p, const QRectF &box, const QColor &color);
// A sheet with lines: the licence document.
void document(QPainter &p, const QRectF &box, const QColor &color);
void link(QPainter &p, const QRectF &box, const QColor &color);

// The same drawings as icons for buttons and menus.
enum class Kind { starOutline, starFilled, bin, wave, document, link };
QIcon icon(Kind kind, const QColor &color, int size = 16);

} // namespace RowIcons
