#pragma once

#include <QEvent>
#include <QKeyEvent>

// Enter, Return and Space act on a panel tree's current entry, as a click would.
inline bool isTreeActivationKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}
