/*
 * Draws the list's small icons as vector shapes, so they stay sharp at different sizes. Each
 * drawing function fits its shape to a centred square of the given box and wraps its painter
 * changes in save and restore, so a caller's pen, brush and transform survive. The icon function
 * runs the same drawing on a pixmap for widgets that want a QIcon.
 */
#include "feature/presentation/widgets/sound_list/row_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace RowIcons {

namespace {

QPen linePen(const QColor &color, const QRectF &box)
{
    QPen pen(color, std::max(1.0, box.height() / 12.0));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QRectF square(const QRectF &box)
{
    // The shorter side, centred: a 40 by 20 box gives a 20 wide square starting 10 in.
    const qreal side = std::min(box.width(), box.height());
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

} // namespace

void star(QPainter &p, const QRectF &box, const QColor &color, bool filled)
{
    // The inset leaves room for the outline, which is drawn half outside the path.
    const QRectF s = square(box).adjusted(1, 1, -1, -1);
    const QPointF c = s.center();
    const qreal outer = s.width() / 2;
    const qreal inner = outer * 0.45;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? outer : inner;
        // Ten points, 36 degrees apart, alternate between the outer and inner radius. Starting at
        // -90 degrees puts the first tip at the top, as y grows downwards.
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(color, s));
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void bin(QPainter &p, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box).adjusted(2, 1, -2, -1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(color, s));
    p.setBrush(Qt::NoBrush);
    // The lid line lies a fifth of the way down and doubles as the top edge of the body, with the
    // short handle above it at the very top.
    const qreal lid = s.top() + s.height() * 0.2;
    p.drawLine(QPointF(s.left(), lid), QPointF(s.right(), lid));
    p.drawLine(QPointF(s.center().x() - s.width() * 0.15, s.top()),
               QPointF(s.center().x() + s.width() * 0.15, s.top()));
    p.drawRoundedRect(QRectF(s.left() + s.width() * 0.12, lid, s.width() * 0.76, s.bottom() - lid),
                      1.5, 1.5);
    p.restore();
}

void checkBox(QPainter &p, const QRectF &box, const QColor &color, bool checked)
{
    const QRectF s = square(box).adjusted(1.5, 1.5, -1.5, -1.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(color, s));
    p.setBrush(checked ? QBrush(color) : Qt::NoBrush);
    p.drawRoundedRect(s, 2, 2);
    if (checked) {
        // The box is already filled with the given colour, so the tick has a fixed dark one of its
        // own to stand out.
        QPen tick(QColor(0x21, 0x23, 0x2A), std::max(1.5, s.height() / 7.0));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        QPainterPath path;
        // Three points, as shares of the square: down from the left to the low corner, then up to
        // the right.
        path.moveTo(s.left() + s.width() * 0.22, s.top() + s.height() * 0.52);
        path.lineTo(s.left() + s.width() * 0.42, s.top() + s.height() * 0.72);
        path.lineTo(s.left() + s.width() * 0.78, s.top() + s.height() * 0.3);
        // Without this the brush that filled the box would also fill the open tick path.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}

void wave(QPainter &p, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box);
    static constexpr qreal kHeights[] = {0.35, 0.7, 1.0, 0.55, 0.8, 0.4};
    const int bars = int(std::size(kHeights));
    const qreal step = s.width() / bars;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(color, s));
    for (int i = 0; i < bars; ++i) {
        // The half step centres each line in its slot: with a 12 wide square the step is 2 and the
        // lines stand at 1, 3, 5 and so on.
        const qreal x = s.left() + step * (i + 0.5);
        const qreal half = s.height() * kHeights[i] / 2;
        p.drawLine(QPointF(x, s.center().y() - half), QPointF(x, s.center().y() + half));
    }
    p.restore();
}

void document(QPainter &p, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box);
    const QRectF sheet(s.center().x() - s.width() * 0.35, s.top() + 0.5, s.width() * 0.7,
                       s.height() - 1);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(color, s));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(sheet, 1.5, 1.5);
    for (int i = 1; i <= 3; ++i) {
        // Dividing by 4.5 puts the lines at about 22, 44 and 67 percent of the sheet, leaving more
        // room below than above.
        const qreal y = sheet.top() + sheet.height() * i / 4.5;
        p.drawLine(QPointF(sheet.left() + sheet.width() * 0.22, y),
                   QPointF(sheet.right() - sheet.width() * 0.22, y));
    }
    p.restore();
}

void link(QPainter &p, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(linePen(color, s));
    p.setBrush(Qt::NoBrush);
    // The origin moves to the centre before the rotation, so the links turn about the middle of
    // the icon rather than the painter's origin.
    p.translate(s.center());
    p.rotate(-45);
    const qreal w = s.width() * 0.42;
    const qreal h = s.height() * 0.3;
    // The first link runs from -0.95w to 0.05w and the second from -0.05w to 0.95w, so they
    // overlap by a tenth of their width in the middle.
    p.drawRoundedRect(QRectF(-w * 0.95, -h / 2, w, h), h / 2, h / 2);
    p.drawRoundedRect(QRectF(-w * 0.05, -h / 2, w, h), h / 2, h / 2);
    p.restore();
}

QIcon icon(Kind kind, const QColor &color, int size)
{
    // Twice the pixels at a ratio of 2: size 14 makes a 28 by 28 pixmap that is still drawn in a
    // 14 unit box.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF box(0, 0, size, size);
    switch (kind) {
    case Kind::starOutline:
        star(p, box, color, false);
        break;
    case Kind::starFilled:
        star(p, box, color, true);
        break;
    case Kind::bin:
        bin(p, box, color);
        break;
    case Kind::wave:
        wave(p, box, color);
        break;
    case Kind::document:
        document(p, box, color);
        break;
    case Kind::link:
        link(p, box, color);
        break;
    }
    // Painting has to end before the pixmap is handed on to the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace RowIcons
