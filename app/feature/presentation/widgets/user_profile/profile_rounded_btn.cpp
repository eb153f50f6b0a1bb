#include "feature/presentation/widgets/user_profile/profile_rounded_btn.h"

#include "common/app_theme.h"

#include <QKeyEvent>

ProfileRoundedBtn::ProfileRoundedBtn(const QString &label, std::function<void()> action,
                                     Style style, QWidget *parent)
    : QPushButton(label, parent)
    , m_style(std::move(style)) {
    if (!m_style.background.isValid())
        m_style.background = QColor(AppTheme::kPrimary);
    if (!m_style.textColor.isValid())
        m_style.textColor = QColor(AppTheme::kOnPrimary);
    setFixedSize(m_style.size);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    applyStyle();
    setAction(std::move(action));
}

ProfileRoundedBtn::ProfileRoundedBtn(const QString &label, std::function<void()> action,
                                     QWidget *parent)
    : ProfileRoundedBtn(label, std::move(action), Style{}, parent) {}

void ProfileRoundedBtn::setAction(std::function<void()> action) {
    m_action = std::move(action);
    setEnabled(static_cast<bool>(m_action));
}

void ProfileRoundedBtn::setBackground(const QColor &background) {
    m_style.background = background;
    applyStyle();
}

QColor ProfileRoundedBtn::fadedText() const {
    QColor faded = m_style.textColor;
    faded.setAlphaF(0.55f);
    return faded;
}

void ProfileRoundedBtn::applyStyle() {
    // No focus border: the application's focus ring marks the focused button, and a border of
    // its own would draw a second ring inside that one.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                 " border-radius: %3px; font-size: %4pt; font-weight: 600;"
                                 " outline: none; }"
                                 "QPushButton:disabled { color: %5; }")
                      .arg(m_style.background.name(QColor::HexArgb), m_style.textColor.name())
                      .arg(qMin(m_style.radius, m_style.size.height() / 2))
                      .arg(m_style.fontSize)
                      // A button at work or unavailable says so by its faded label.
                      .arg(fadedText().name(QColor::HexArgb)));
}

void ProfileRoundedBtn::keyPressEvent(QKeyEvent *event) {
    // These buttons stand on pages, not in dialogs: Enter presses the focused one as space does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}
