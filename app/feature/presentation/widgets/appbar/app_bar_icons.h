#pragma once

#include <QColor>
#include <QIcon>

// The small line icons of the app bar and its dialogs, drawn from vector outlines in the
// requested colour so they stay sharp at any scale.
namespace AppBarIcons {
QIcon arrowLeft(const QColor &color);
QIcon arrowRight(const QColor &color);
QIcon search(const QColor &color);
QIcon close(const QColor &color);
QIcon info(const QColor &color);
QIcon account(const QColor &color);
QIcon lock(const QColor &color);
// An envelope, for e-mail fields.
QIcon mail(const QColor &color);
QIcon eye(const QColor &color, bool crossed);
QIcon check(const QColor &color);
QIcon checkBox(const QColor &color, bool checked);
} // namespace AppBarIcons
