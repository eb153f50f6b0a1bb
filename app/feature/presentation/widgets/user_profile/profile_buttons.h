#pragma once

#include <QColor>
#include <QPushButton>
#include <QSize>
#include <QString>

// The rounded buttons of the profile page. The RAO documents page brings a shared rounded
// button of its own; once it is part of the program these call sites move to it.
namespace ProfileButtons {

QPushButton *rounded(const QString &text, QWidget *parent, QSize size = QSize(130, 34),
                     int radius = 18, int fontSize = 14, QColor background = QColor(),
                     QColor textColor = QColor());

} // namespace ProfileButtons
