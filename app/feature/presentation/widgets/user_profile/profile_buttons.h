#pragma once

#include <QColor>
#include <QPushButton>
#include <QSize>
#include <QString>

// The rounded buttons of the profile page: the shared rounded button of the profile and RAO
// pages, enabled, with its action connected by the caller to `clicked`.
namespace ProfileButtons {

QPushButton *rounded(const QString &text, QWidget *parent, QSize size = QSize(130, 34),
                     int radius = 18, int fontSize = 14, QColor background = QColor(),
                     QColor textColor = QColor());

} // namespace ProfileButtons
