#include "common/navigation_service.h"

#include "core/platform/logger.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <memory>

namespace {
std::unique_ptr<NavigationService> &slot() {
    static std::unique_ptr<NavigationService> service;
    return service;
}

// Turns "finished" or an early destruction into one `closed` signal, so that an awaiting
// coroutine resumes even when the dialog is deleted without finishing.
class DialogWatch : public QObject {
    Q_OBJECT
public:
    explicit DialogWatch(QDialog *dialog) {
        connect(dialog, &QDialog::finished, this, &DialogWatch::close);
        connect(dialog, &QObject::destroyed, this, [this] { close(QDialog::Rejected); });
    }

Q_SIGNALS:
    void closed(int result);

private:
    void close(int result) {
        if (m_closed)
            return;
        m_closed = true;
        Q_EMIT closed(result);
    }

    bool m_closed = false;
};

void fadeIn(QWidget *page) {
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(NavigationService::kFadeInMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // An opacity effect renders the whole page off-screen: drop it once the page is opaque.
    QObject::connect(animation, &QPropertyAnimation::finished, page,
                     [page] { page->setGraphicsEffect(nullptr); });
    animation->start();
}
} // namespace

NavigationService &NavigationService::instance() {
    if (!slot())
        slot() = std::make_unique<NavigationService>();
    return *slot();
}

void NavigationService::resetForTests() {
    slot().reset();
}

void NavigationService::attach(QStackedWidget *navigator) {
    m_navigator = navigator;
    m_count = 0;
}

void NavigationService::navigateTo(QWidget *page) {
    if (!page)
        return;
    if (!m_navigator) {
        logger().log(QStringLiteral("navigateTo: no page stack yet, the page is dropped"));
        page->deleteLater();
        return;
    }
    m_navigator->addWidget(page);
    m_navigator->setCurrentWidget(page);
    fadeIn(page);
    page->setFocus(Qt::OtherFocusReason);
    ++m_count;
    Q_EMIT countChanged(m_count);
}

void NavigationService::goBack() {
    if (m_count <= 0 || !m_navigator || m_navigator->count() <= 1)
        return;
    QWidget *top = m_navigator->widget(m_navigator->count() - 1);
    m_navigator->removeWidget(top);
    top->hide();
    top->deleteLater();
    m_navigator->setCurrentIndex(m_navigator->count() - 1);
    if (QWidget *below = m_navigator->currentWidget())
        below->setFocus(Qt::OtherFocusReason);
    --m_count;
    Q_EMIT countChanged(m_count);
}

QCoro::Task<int> NavigationService::showDialogWindow(QDialog *dialog) {
    if (!dialog)
        co_return QDialog::Rejected;
    if (!dialog->parentWidget() && m_navigator)
        dialog->setParent(m_navigator->window(), dialog->windowFlags() | Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogs.append(dialog);

    DialogWatch watch(dialog);
    QPointer<NavigationService> self(this);
    QPointer<QWidget> below = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    dialog->open();
    // Its own keys (Escape, Enter) must reach it at once, not the page below.
    dialog->raise();
    dialog->activateWindow();
    auto closed = qCoro(&watch, &DialogWatch::closed);
    const int result = co_await closed;
    // The keyboard goes back to the window below, to the control it left there; without a
    // window manager to do it the keys would go nowhere.
    // A dialog below is itself the active modal widget then.
    QWidget *modal = QApplication::activeModalWidget();
    if (below && below->isVisible() && (!modal || modal == below))
        below->activateWindow();
    if (self)
        self->m_dialogs.removeIf([](const QPointer<QDialog> &d) { return !d || !d->isVisible(); });
    co_return result;
}

void NavigationService::closeDialog() {
    while (!m_dialogs.isEmpty()) {
        QPointer<QDialog> dialog = m_dialogs.takeLast();
        if (dialog && dialog->isVisible()) {
            dialog->reject();
            return;
        }
    }
}

#include "navigation_service.moc"
