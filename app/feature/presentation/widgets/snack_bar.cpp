#include "feature/presentation/widgets/snack_bar.h"

#include "common/app_theme.h"

#include <QEvent>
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
    if (!host)
        return nullptr;
    if (auto *earlier = host->findChild<SnackBar *>(QString(), Qt::FindDirectChildrenOnly))
        delete earlier;
    auto *bar = new SnackBar(host);
    bar->setText(text);
    bar->setAccessibleName(text);
    bar->place();
    bar->QLabel::show();
    bar->raise();
    QTimer::singleShot(kShownMs, bar, &QObject::deleteLater);
    return bar;
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void SnackBar::place() {
    auto *host = parentWidget();
    const int width = qMin(host->width() - 32, 600);
    setFixedWidth(qMax(width, 100));
    adjustSize();
    move((host->width() - this->width()) / 2, host->height() - height() - 16);
}
