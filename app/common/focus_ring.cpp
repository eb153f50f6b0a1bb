#include "common/focus_ring.h"

#include "common/app_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {
constexpr int kRingWidth = 2;
constexpr int kOutset = 3;
constexpr qreal kRingRadius = 4;

QPointer<FocusRing> &installed()
{
    static QPointer<FocusRing> ring;
    return ring;
}

bool movesFocus(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}
} // namespace

// The frame itself: a child of the target's window laid over the target, never taking a
// click or the focus.
class FocusRing::Frame : public QWidget
{
public:
    explicit Frame(QWidget *window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(AppTheme::kPrimary), kRingWidth));
        p.setBrush(Qt::NoBrush);
        const qreal half = kRingWidth / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRingRadius, kRingRadius);
    }
};

FocusRing::FocusRing(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { follow(now); });
}

void FocusRing::install()
{
    if (installed() || !qApp)
        return;
    installed() = new FocusRing(qApp);
}

FocusRing *FocusRing::instance()
{
    return installed();
}

QWidget *FocusRing::target() const
{
    return m_frame && m_frame->isVisible() ? m_target.data() : nullptr;
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!m_keyboard && movesFocus(static_cast<QKeyEvent *>(event)->key())) {
            m_keyboard = true;
            // The focus may stay where it is (an arrow inside a list): show the ring there.
            QTimer::singleShot(0, this, [this] { follow(QApplication::focusWidget()); });
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (m_keyboard) {
            m_keyboard = false;
            if (m_frame)
                m_frame->hide();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (watched->isWidgetType() && m_target
            && (watched == m_target || m_watched.contains(static_cast<QWidget *>(watched))))
            QTimer::singleShot(0, this, &FocusRing::place);
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget *widget)
{
    m_target = widget;
    watchAncestors(widget);
    place();
}

void FocusRing::watchAncestors(QWidget *widget)
{
    // Only the application-wide filter is installed; these are the widgets whose moves shift
    // the target on screen (a panel scrolled, a splitter dragged).
    m_watched.clear();
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w && !w->isWindow();
         w = w->parentWidget())
        m_watched.append(w);
}

void FocusRing::place()
{
    QWidget *target = m_target;
    // A window or a container given the focus by code is no control to frame.
    if (!m_keyboard || !target || !target->isVisible() || target->isWindow()
        || target->focusPolicy() == Qt::NoFocus) {
        if (m_frame)
            m_frame->hide();
        return;
    }
    QWidget *window = target->window();
    if (!m_frame || m_frame->parentWidget() != window) {
        delete m_frame.data();
        m_frame = new Frame(window);
    }
    // Only the part of the target that its scrolling parents let through.
    QRect area(target->mapTo(window, QPoint(0, 0)), target->size());
    for (QWidget *w = target->parentWidget(); w && w != window; w = w->parentWidget())
        area &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    if (area.isEmpty()) {
        m_frame->hide();
        return;
    }
    m_frame->setGeometry(area.adjusted(-kOutset, -kOutset, kOutset, kOutset)
                             .intersected(window->rect()));
    m_frame->raise();
    m_frame->show();
    m_frame->update();
}
