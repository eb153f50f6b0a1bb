#pragma once

#include <QColor>
#include <QPushButton>
#include <QSize>
#include <functional>

// The rounded button of the profile and RAO pages: a fixed size, a filled background and
// centred text. Without an action it is disabled.
class ProfileRoundedBtn : public QPushButton {
    Q_OBJECT
public:
    struct Style {
        QColor background; // invalid: the accent green
        QSize size{130, 34};
        QColor textColor; // invalid: the text colour on the accent
        qreal fontSize = 12;
        int radius = 18;
    };

    ProfileRoundedBtn(const QString &label, std::function<void()> action, Style style,
                      QWidget *parent = nullptr);
    ProfileRoundedBtn(const QString &label, std::function<void()> action,
                      QWidget *parent = nullptr);

    // A new action (none disables the button).
    void setAction(std::function<void()> action);
    void setBackground(const QColor &background);
    const QColor &background() const { return m_style.background; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyStyle();
    QColor fadedText() const;

    Style m_style;
    std::function<void()> m_action;
};
