/*
 * Scales window coordinates by DPI and works out a raised window's state flags.
 */
#include "window_geometry.h"

namespace {
int scaled(int logical, int dpi) {
    // The 64-bit product cannot overflow; 10 at 120 DPI gives 12.5, cut to 12.
    return static_cast<int>(static_cast<qint64>(logical) * dpi / 96);
}
} // namespace

PhysicalGeometry scaleForDpi(QPoint origin, QSize size, int dpi) {
    return {QPoint(scaled(origin.x(), dpi), scaled(origin.y(), dpi)),
            QSize(scaled(size.width(), dpi), scaled(size.height(), dpi))};
}

Qt::WindowStates restoredWindowState(Qt::WindowStates current) {
    return (current & ~Qt::WindowMinimized) | Qt::WindowActive;
}
