/*
 * Puts up one tooltip by code and remembers whether it is up, so that toggle() can choose between
 * show() and hide(). shownChanged is emitted only when that flag flips.
 */
#include "common/tooltip_controller.h"

#include <QToolTip>
#include <QWidget>

TooltipController::TooltipController(QObject *parent)
    : QObject(parent) {}

void TooltipController::show(QWidget *anchor, const QString &text) {
    if (!anchor)
        return;
    m_anchor = anchor;
    // The anchor's bottom left corner, in screen coordinates.
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // An empty rectangle keeps the tooltip up until hide(), whatever the mouse does.
    QToolTip::showText(below, text, anchor, QRect(), -1);
    // Showing again while shown moves the tooltip or changes its text without a second signal.
    if (!m_shown) {
        m_shown = true;
        Q_EMIT shownChanged(true);
    }
}

void TooltipController::hide() {
    QToolTip::hideText();
    m_anchor.clear();
    if (m_shown) {
        m_shown = false;
        Q_EMIT shownChanged(false);
    }
}

void TooltipController::toggle(QWidget *anchor, const QString &text) {
    if (m_shown)
        hide();
    else
        show(anchor, text);
}
