/*
 * Turns short SVG fragments into icons. Each public function supplies the shapes for one picture,
 * and fromOutline() wraps them in a common header, which sets colour and line style, and renders
 * them to pixmaps. Nothing is cached, so each call parses and renders again; a caller that needs
 * an icon often should keep it.
 */
#include "feature/presentation/widgets/appbar/app_bar_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {
// Outlines on a 24 × 24 grid; "%1" is the stroke colour.
QIcon fromOutline(const char *body, const QColor &color)
{
    // Both placeholders are filled in one pass, so the body is not searched for markers again.
    // name() yields "#rrggbb", which means the colour's alpha is dropped.
    const QString svg = QStringLiteral(
                            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' "
                            "fill='none' stroke='%1' stroke-width='2' stroke-linecap='round' "
                            "stroke-linejoin='round'>%2</svg>")
                            .arg(color.name(), QString::fromLatin1(body));
    QSvgRenderer renderer(svg.toUtf8());
    QIcon icon;
    // QIcon shrinks a larger pixmap but does not enlarge a smaller one, so several sizes are
    // stored: a 20 px icon on a screen of scale 2 needs 40 px and can be taken from the 48 px one.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap holds undefined pixels, so it must be cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a target rectangle the drawing fills the pixmap, and strokes scale along: 2
        // units of 24 become 4 px at 48.
        renderer.render(&painter);
        // Ended first, so the pixmap is no longer being painted on when the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

namespace AppBarIcons {
QIcon arrowLeft(const QColor &color)
{
    return fromOutline("<path d='M19 12H5'/><path d='M12 19l-7-7 7-7'/>", color);
}

QIcon arrowRight(const QColor &color)
{
    return fromOutline("<path d='M5 12h14'/><path d='M12 5l7 7-7 7'/>", color);
}

QIcon search(const QColor &color)
{
    return fromOutline("<circle cx='11' cy='11' r='7'/><path d='M21 21l-4.35-4.35'/>", color);
}

QIcon close(const QColor &color)
{
    return fromOutline("<path d='M18 6L6 18'/><path d='M6 6l12 12'/>", color);
}

QIcon info(const QColor &color)
{
    // The last path is the dot of the "i": a line only 0.01 long, which the round caps turn into a
    // spot 2 units wide.
    return fromOutline("<circle cx='12' cy='12' r='10'/><path d='M12 16v-5'/>"
                       "<path d='M12 8h.01'/>",
                       color);
}

QIcon account(const QColor &color)
{
    return fromOutline("<circle cx='12' cy='12' r='10'/><circle cx='12' cy='10' r='3'/>"
                       "<path d='M6.2 18.4a7 7 0 0 1 11.6 0'/>",
                       color);
}

QIcon lock(const QColor &color)
{
    // The shackle starts and ends at y = 11, the top edge of the body, so the two shapes join.
    return fromOutline("<rect x='4' y='11' width='16' height='10' rx='2'/>"
                       "<path d='M8 11V7a4 4 0 0 1 8 0v4'/>",
                       color);
}

QIcon mail(const QColor &color)
{
    return fromOutline("<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M3 7l9 6 9-6'/>",
                       color);
}

QIcon eye(const QColor &color, bool crossed)
{
    if (crossed) {
        return fromOutline("<path d='M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z'/>"
                           "<circle cx='12' cy='12' r='3'/><path d='M3 3l18 18'/>",
                           color);
    }
    return fromOutline("<path d='M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z'/>"
                       "<circle cx='12' cy='12' r='3'/>",
                       color);
}

QIcon check(const QColor &color)
{
    return fromOutline("<circle cx='12' cy='12' r='10'/><path d='M7 12.5l3.5 3.5L17 9'/>", color);
}

QIcon checkBox(const QColor &color, bool checked)
{
    if (checked) {
        return fromOutline("<rect x='3' y='3' width='18' height='18' rx='2'/>"
                           "<path d='M7 12.5l3.5 3.5L17 9'/>",
                           color);
    }
    return fromOutline("<rect x='3' y='3' width='18' height='18' rx='2'/>", color);
}
} // namespace AppBarIcons
