/*
 * Builds a push button of fixed size with rounded corners, styled entirely through one style sheet
 * with separate disabled and focused looks.
 */
#include "feature/presentation/widgets/user_profile/profile_buttons.h"

#include "common/app_theme.h"

namespace ProfileButtons {

QPushButton *rounded(const QString &text, QWidget *parent, QSize size, int radius, int fontSize,
                     QColor background, QColor textColor) {
    // An invalid colour, which is the default argument, stands for the theme's own; the same holds
    // for the text colour below.
    if (!background.isValid())
        background = QColor(AppTheme::kPrimary);
    if (!textColor.isValid())
        textColor = QColor(AppTheme::kOnPrimary);
    auto *button = new QPushButton(text, parent);
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setAccessibleName(text);
    // The radius cannot exceed half the height, or the style falls back to square corners.
    const int r = qMin(radius, size.height() / 2);
    // With the default size of 130 x 34 and radius 18, the radius used is min(18, 17) = 17, which
    // gives fully round ends.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                         " border-radius: %3px; font-size: %4px; border: none; }"
                                         " QPushButton:disabled { background: %5; }"
                                         " QPushButton:focus { border: 2px solid white; }")
                              .arg(background.name(), textColor.name(), QString::number(r),
                                   QString::number(fontSize), QColor(AppTheme::kOutline).name()));
    return button;
}

} // namespace ProfileButtons
