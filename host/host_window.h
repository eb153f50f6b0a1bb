#pragma once

#include <QWidget>

// The top-level window. Until the application library has put its interface in, it draws what
// that interface will open with: the app bar's strip over the page's background, in the theme's
// colours. So the first frame does not wait for the library to load, and the interface then
// fills in over the same colours.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(QWidget *parent = nullptr);

    // Runs events until the window has drawn its first frame, or `limitMs` have passed (a window
    // that is never drawn, minimised or on no screen, must not hold start-up back).
    void waitForFirstFrame(int limitMs);

signals:
    void firstFrameDrawn();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_drawn = false;
};
