#pragma once

#include <QLabel>
#include <QPointer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// A hint shown by code below its anchor, over the window, and kept up until it is hidden
// again: the hints the info button flips. It follows one of the process-wide tooltip
// controllers.
class HintBubble : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kShowMs = 150;
    static constexpr int kHideMs = 75;

    // `centred` places it under the middle of the anchor, otherwise under its left edge.
    HintBubble(QWidget *anchor, const QString &text, int maxWidth, bool centred, int controller);

    int controller() const { return m_controller; }
    bool isShownByController() const { return m_wanted; }

    void setShown(bool shown);

private:
    void place();

    QPointer<QWidget> m_anchor;
    bool m_centred;
    int m_controller;
    bool m_wanted = false;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};
