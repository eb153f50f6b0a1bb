/*
 * Shows a timed message over the lower part of a host widget, at most one per host through the
 * static calls. They drop the earlier bar, build the new one as a child of the host, add a button
 * when there is an action, place it, and start the timer that deletes it. An event filter on the
 * host places the bar again whenever the host is resized.
 */
#include "feature/presentation/widgets/snack_bar.h"

#include "common/app_theme.h"

#include <QColor>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

SnackBar::SnackBar(QWidget *host)
    : QLabel(host) {
    setObjectName(QStringLiteral("snackBar"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px;"
                                 " padding: 12px 16px; }")
                      .arg(QColor(AppTheme::kOnSurface).name(), QColor(AppTheme::kSurface).name()));
    host->installEventFilter(this);
}

SnackBar *SnackBar::show(QWidget *host, const QString &text) {
    return show(host, text, QString(), {});
}

SnackBar *SnackBar::show(QWidget *host, const QString &text, const QString &actionText,
                         std::function<void()> action) {
    if (!host)
        return nullptr;
    // Direct children only: a bar shown on a widget nested inside this host is left alone.
    if (auto *earlier = host->findChild<SnackBar *>(QString(), Qt::FindDirectChildrenOnly))
        delete earlier;
    auto *bar = new SnackBar(host);
    bar->setText(text);
    bar->setAccessibleName(text);
    // An empty function tests false, which is how the two-argument overload gets a bar without a
    // button.
    if (action) {
        bar->m_action = new QPushButton(actionText, bar);
        bar->m_action->setObjectName(QStringLiteral("snackBarAction"));
        bar->m_action->setCursor(Qt::PointingHandCursor);
        bar->m_action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                           " font-weight: bold; padding: 4px 8px; }"
                           " QPushButton:focus { text-decoration: underline; }")
                .arg(QColor(AppTheme::kPrimary).darker(130).name()));
        // Room on the right for the button, which sits over the label's padding.
        bar->setContentsMargins(0, 0, bar->m_action->sizeHint().width() + 8, 0);
        QObject::connect(bar->m_action, &QPushButton::clicked, bar, [bar, action] {
            action();
            bar->deleteLater();
        });
    }
    bar->place();
    // Qualified because the static overloads named show hide the inherited one.
    bar->QLabel::show();
    bar->raise();
    // The bar is the timer's context, so a bar replaced before its time takes the pending call
    // with it.
    QTimer::singleShot(action ? kShownWithActionMs : kShownMs, bar, &QObject::deleteLater);
    return bar;
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void SnackBar::place() {
    auto *host = parentWidget();
    // 16 pixels free on each side, within 100 to 600: a 400 wide host gives 368, a 1000 wide one
    // 600, a 120 wide one 100.
    const int width = qMin(host->width() - 32, 600);
    setFixedWidth(qMax(width, 100));
    // The text wraps, so the height can be worked out only after the width is fixed.
    adjustSize();
    int bottom = host->height();
    for (const QWidget *clear : host->findChildren<QWidget *>()) {
        if (!clear->property(kKeepClearProperty).toBool() || !clear->isVisible() ||
            clear->height() == 0)
            continue;
        // The widget may sit deep inside the host, hence the mapping. Only one starting in the
        // lower half lifts the bar: with its top at 740 in an 800 high host, a 44 high bar lands
        // at 740 - 44 - 16 = 680.
        const int top = clear->mapTo(host, QPoint(0, 0)).y();
        if (top > host->height() / 2)
            bottom = qMin(bottom, top);
    }
    move((host->width() - this->width()) / 2, bottom - height() - 16);
    if (m_action) {
        m_action->adjustSize();
        m_action->move(this->width() - m_action->width() - 8,
                       (height() - m_action->height()) / 2);
    }
}
