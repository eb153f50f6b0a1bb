/*
 * Paints the placeholder and announces its first paint through a zero timer, which also ends the
 * nested event loop of a caller waiting for it.
 */
#include "host_window.h"

#include "host_trace.h"

#include "common/app_theme.h"
#include "feature/presentation/widgets/appbar/app_bar_content.h"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>

HostWindow::HostWindow(QWidget *parent)
    : QWidget(parent) {}

void HostWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const int bar = AppBarContent::kHeight;
    painter.fillRect(QRect(0, 0, width(), bar), QColor(AppTheme::kSurface));
    // The outline takes the bar's bottom row, so the page still starts exactly at the bar's
    // height.
    painter.fillRect(QRect(0, bar - 1, width(), 1), QColor(AppTheme::kOutline));
    painter.fillRect(QRect(0, bar, width(), height() - bar), QColor(AppTheme::kPageBackground));
    if (!m_drawn) {
        m_drawn = true;
        // The frame reaches the screen once control is back in the event loop.
        QTimer::singleShot(0, this, [this] {
            hostTrace("first-paint");
            emit firstFrameDrawn();
        });
    }
}

void HostWindow::waitForFirstFrame(int limitMs) {
    if (m_drawn)
        return;
    QEventLoop loop;
    connect(this, &HostWindow::firstFrameDrawn, &loop, &QEventLoop::quit);
    // With the loop as its context, the timer is dropped if the frame comes first and the loop is
    // destroyed.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
}
