// The baseline: a bare Qt Widgets program that opens an empty 1280 x 800 window and reports its
// first painted frame the way Korvalune does.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const bool repaint =
            event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
        if (!m_seen && repaint) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("KORVALUNE_TRACE first-paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};
} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvalune"));
    window.resize(1280, 800);
    window.installEventFilter(new FirstPaint(&window));
    window.show();
    return application.exec();
}
