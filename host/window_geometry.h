#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

// The window the host opens, in logical pixels; the application library sets its final size.
inline constexpr QPoint kHostWindowOrigin(10, 10);
inline constexpr QSize kHostWindowSize(1280, 720);
inline constexpr char kHostWindowTitle[] = "Korvalune";

struct PhysicalGeometry {
    QPoint origin;
    QSize size;
};

// Logical pixels at `dpi` in physical pixels, truncated: at 144 DPI (10, 10) and 1280 x 720
// become (15, 15) and 1920 x 1080. Qt does this scaling itself; the host logs the result.
PhysicalGeometry scaleForDpi(QPoint origin, QSize size, int dpi);

// The state a running window takes when a second start asks for it: a minimised one is
// restored to what it was before (so a maximised one stays maximised), and it becomes active.
Qt::WindowStates restoredWindowState(Qt::WindowStates current);
