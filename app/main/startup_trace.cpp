#include "main/startup_trace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
bool exitAfterFirstPaint() {
    return !qEnvironmentVariableIsEmpty("KORVALUNE_EXIT_AFTER_FIRST_PAINT");
}

// Opaque children cover the root, so it gets no paint event of its own: its first frame is the
// first repaint of the top-level window once the root is visible in it.
class FirstPaintProbe : public QObject {
public:
    // Owned by the window: the root may be replaced before its frame is reported.
    FirstPaintProbe(QWidget *root)
        : QObject(root->window())
        , m_root(root) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const bool repaint =
            event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
        if (!m_seen && repaint && m_root && m_root->isVisible()) {
            m_seen = true;
            // The frame is complete once control is back in the event loop.
            QTimer::singleShot(0, this, [this, watched] {
                startupTrace(QStringLiteral("interface-painted"));
                watched->removeEventFilter(this);
                if (exitAfterFirstPaint())
                    QCoreApplication::exit(0);
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_root;
    bool m_seen = false;
};
} // namespace

bool startupTraceEnabled() {
    static const bool enabled = !qEnvironmentVariableIsEmpty("KORVALUNE_TRACE");
    return enabled;
}

void startupTrace(const QString &line) {
    if (!startupTraceEnabled())
        return;
    const QByteArray bytes = "KORVALUNE_TRACE " + line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void traceFirstPaint(QWidget *widget) {
    if (!widget || (!startupTraceEnabled() && !exitAfterFirstPaint()))
        return;
    widget->window()->installEventFilter(new FirstPaintProbe(widget));
}
