#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard focus ring of the whole application: a frame in the accent colour drawn over
// whatever control holds the focus, in whichever window it stands. Many controls paint
// themselves or are styled flat, so none of them draws a ring of its own that could be relied
// on; this one looks the same everywhere. It shows once the keyboard moves the focus and
// hides on a mouse press, so clicking around leaves no frames behind. One per process,
// installed with the theme.
class FocusRing : public QObject
{
    Q_OBJECT
public:
    // Needs a QApplication; a second call does nothing.
    static void install();
    // The installed ring, or null.
    static FocusRing *instance();

    // The control the ring is drawn around, or null while it is hidden.
    QWidget *target() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Frame;

    explicit FocusRing(QObject *parent);
    void follow(QWidget *widget);
    void place();
    void watchAncestors(QWidget *widget);

    QPointer<QWidget> m_target;
    QPointer<Frame> m_frame;
    QList<QPointer<QWidget>> m_watched;
    bool m_keyboard = false;
};
