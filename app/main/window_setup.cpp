/*
 * Clears the full-screen, maximized and minimized states before sizing, so the size applies to a
 * normal window, then shows, raises and activates it.
 */
#include "main/window_setup.h"

#include <QWidget>

void prepareMainWindow(QWidget *window) {
    if (!window)
        return;
    window->setWindowState(window->windowState() &
                           ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    window->resize(kMainWindowSize);
    window->setMinimumSize(kMainWindowSize);
    window->setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    window->show();
    window->raise();
    window->activateWindow();
}
