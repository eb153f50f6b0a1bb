#pragma once

#include <QtGlobal>

class QPainter;
class QWidget;

// Rounded dialogs need a window that shows through where it paints nothing. Only a desktop
// that composites windows gives that; without one the unpainted corners come out black. These
// helpers make a dialog translucent and round where that works, and square with a painted
// frame where it does not.
namespace RoundedWindow {

// Whether top-level windows can be translucent here (a compositing desktop).
bool translucencyAvailable();

// Call in the dialog's constructor.
void prepare(QWidget *window);

// Fills the window's surface and draws its frame: rounded by `radius` where translucency
// works, square otherwise.
void paintSurface(QPainter &painter, const QWidget *window, qreal radius);

} // namespace RoundedWindow
