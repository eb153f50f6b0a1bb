#pragma once

#include "common/app_theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

// The look the left panels share: upper-case headings, near-white labels for what is active
// or shown, grey for the rest.
namespace PanelStyle {

inline QColor labelColor(bool active)
{
    return QColor::fromRgba(active ? AppTheme::kOnSurface : AppTheme::kOnSurfaceMuted);
}

inline QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

inline void setLabelColor(QWidget *widget, bool active)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, labelColor(active));
    palette.setColor(QPalette::ButtonText, labelColor(active));
    palette.setColor(QPalette::Text, labelColor(active));
    widget->setPalette(palette);
}

// A flat, left-aligned entry button whose label shows whether its view is open.
inline void setEntryActive(QAbstractButton *button, bool active)
{
    button->setStyleSheet(QStringLiteral("text-align: left; color: %1")
                              .arg(labelColor(active).name()));
    button->setProperty("active", active);
}

} // namespace PanelStyle
