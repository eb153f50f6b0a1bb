#include "feature/presentation/widgets/user_profile/profile_buttons.h"

#include "feature/presentation/widgets/user_profile/profile_rounded_btn.h"

namespace ProfileButtons {

QPushButton *rounded(const QString &text, QWidget *parent, QSize size, int radius, int fontSize,
                     QColor background, QColor textColor) {
    ProfileRoundedBtn::Style style;
    style.background = background;
    style.textColor = textColor;
    style.size = size;
    style.fontSize = fontSize;
    style.radius = radius;
    auto *button = new ProfileRoundedBtn(
        text, [] {}, style, parent);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    return button;
}

} // namespace ProfileButtons
