/*
 * Decides once whether the desktop can blend a translucent window, and makes dialogs rounded or
 * square to match. prepare() and paintSurface() both go by translucencyAvailable(), so a window's
 * attribute and its painted shape agree. On X11 the answer comes from asking the server who owns
 * the compositor's selection.
 */
#include "common/rounded_window.h"

#include "common/app_theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#ifdef KORVALUNE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

#ifdef KORVALUNE_HAVE_XCB
// A compositing manager owns the selection "_NET_WM_CM_S<screen>" while it runs.
bool x11CompositorRunning()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char kName[] = "_NET_WM_CM_S0";
    // The 1 means "only if it exists": the server answers with no atom instead of creating one.
    // The length leaves out the terminating zero.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(kName) - 1, kName), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    // A failed request gives a null reply, which counts as no compositor. Replies come from malloc
    // and are released with free.
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool running = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
}
#endif

bool detectTranslucency()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
#ifdef KORVALUNE_HAVE_XCB
        return x11CompositorRunning();
#else
        return false;
#endif
    }
    // Wayland, Windows and macOS always composite; framebuffer and headless platforms do not.
    return platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("windows")
           || platform == QLatin1String("cocoa");
}

} // namespace

bool RoundedWindow::translucencyAvailable()
{
    // Kept for the life of the process: a compositor started or stopped later does not change the
    // answer.
    static const bool available = detectTranslucency();
    return available;
}

void RoundedWindow::prepare(QWidget *window)
{
    if (translucencyAvailable())
        window->setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedWindow::paintSurface(QPainter &painter, const QWidget *window, qreal radius)
{
    const qreal r = translucencyAvailable() ? radius : 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, r > 0);
    QPainterPath shape;
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the frame inside: at
    // width 200 the path runs from 0.5 to 199.5 and the stroke fills the first and last pixel
    // columns.
    shape.addRoundedRect(QRectF(window->rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    painter.fillPath(shape, QColor(AppTheme::kSurface));
    painter.setPen(QColor(AppTheme::kOutline));
    painter.drawPath(shape);
    painter.restore();
}
