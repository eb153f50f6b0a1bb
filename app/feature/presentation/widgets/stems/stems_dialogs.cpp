/*
 * Builds the dialogs of the stems feature, a message label that removes itself, and an awaitable
 * wrapper around a file dialog. Both dialog factories hand a content widget to the same shell,
 * which takes it over and turns its two buttons into the results 1 and 0. They return the dialog
 * unshown, so the caller has to show it and read the result. The file dialog wrapper shows its
 * dialog itself and resumes once that has finished.
 */
#include "feature/presentation/widgets/stems/stems_dialogs.h"

#include "common/app_theme.h"
#include "common/navigation_service.h"
#include "core/services/temp_files_janitor.h"
#include "l10n/app_localizations.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The pixmap holds twice the pixels in each direction and says so through its device pixel ratio,
// so the drawing below works in plain 0..size coordinates and stays sharp on dense screens. A size
// of 22 gives 44 x 44 pixels and a pen 2.2 units wide.
QPixmap stemsIcon(StemsDialogShell::Icon icon, const QColor &colour, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it must be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double s = size;
    if (icon == StemsDialogShell::Icon::download) {
        p.drawLine(QPointF(s / 2, s * 0.15), QPointF(s / 2, s * 0.65));
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.45), QPointF(s / 2, s * 0.65), QPointF(s * 0.7, s * 0.45)}));
        p.drawLine(QPointF(s * 0.2, s * 0.85), QPointF(s * 0.8, s * 0.85));
    } else {
        // A circle with an exclamation mark: the stroke ends at 0.55 of the height and the point
        // sits at 0.7. The point shows as a round dot because the pen has round caps.
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        p.drawLine(QPointF(s / 2, s * 0.3), QPointF(s / 2, s * 0.55));
        p.drawPoint(QPointF(s / 2, s * 0.7));
    }
    return pixmap;
}

// `content` must not be null and belongs to the dialog afterwards. The object names given to the
// buttons are part of the contract: makeEngineUnavailableDialog() finds the cancel button by its
// name.
StemsDialogShell::StemsDialogShell(Icon icon, const QString &title, QWidget *content,
                                   const QString &cancelLabel, const QString &confirmLabel, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("stemsDialog"));
    setWindowTitle(title);
    setStyleSheet(QStringLiteral("QDialog#stemsDialog { background: %1; }").arg(QColor(AppTheme::kSurface).name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *head = new QHBoxLayout;
    auto *badge = new QLabel(this);
    QColor tint = QColor::fromRgba(AppTheme::kPrimary);
    tint.setAlphaF(0.15f);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    // The style sheet gets the alpha as an integer of 0..255, so the 0.15 set above arrives as 38.
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 10px;")
                             .arg(tint.red()).arg(tint.green()).arg(tint.blue()).arg(tint.alpha()));
    badge->setPixmap(stemsIcon(icon, QColor::fromRgba(icon == Icon::error ? AppTheme::kError : AppTheme::kPrimary), 22));
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("stemsDialogTitle"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    heading->setFont(font);
    head->addWidget(badge);
    head->addWidget(heading, 1);
    layout->addLayout(head);
    // Both factories create their content without a parent; from here the dialog deletes it.
    content->setParent(this);
    content->setMaximumWidth(420);
    layout->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(cancelLabel, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setFlat(true);
    auto *confirm = new QPushButton(confirmLabel, this);
    confirm->setObjectName(QStringLiteral("confirm"));
    // Enter presses this button unless another auto-default button, such as cancel, has the focus.
    confirm->setDefault(true);
    // The answer the dialog proposes stands out in the accent colour; the focus keeps a frame.
    confirm->setStyleSheet(QStringLiteral("QPushButton#confirm { background: %1; color: %2; border: 2px solid %1;"
                                          " border-radius: 8px; padding: 7px 16px; font-weight: 600; }"
                                          "QPushButton#confirm:focus { border-color: %3; }")
                               .arg(QColor::fromRgba(AppTheme::kPrimary).name(), QColor(AppTheme::kOnPrimary).name(),
                                    QColor(AppTheme::kOnSurface).name()));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    // QDialog::Rejected is 0 and QDialog::Accepted is 1, so Escape and closing the window, which
    // reject the dialog, give the same answer as the cancel button.
    connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
    connect(confirm, &QPushButton::clicked, this, [this] { done(1); });
}

// Only the second paragraph depends on `size`. The optional itself is tested, not its number, so a
// stated size of 0 would still be shown as a size.
StemsDialogShell *makeEngineConsentDialog(QWidget *parent, std::optional<qint64> size)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // The size the service states, when it did, instead of an estimate.
    const QString sizeParagraph =
        size ? l10n(L10n::engineConsentSizeBefore) + TempFilesJanitor::formatBytes(*size) +
                   l10n(L10n::engineConsentSizeAfter)
             : l10n(L10n::engineConsentText2);
    // Wrapping matters here because the shell limits the content to a width of 420.
    for (const QString &text : {l10n(L10n::engineConsentText1), sizeParagraph}) {
        auto *paragraph = new QLabel(text, content);
        paragraph->setWordWrap(true);
        layout->addWidget(paragraph);
    }
    return new StemsDialogShell(StemsDialogShell::Icon::download,
                                l10n(L10n::engineConsentTitle),
                                content, l10n(L10n::stemsCancel),
                                l10n(L10n::engineConsentConfirm),
                                parent);
}

// Reuses the two-button shell and hides cancel, so the remaining button gives 1 and Escape still
// gives 0. openStemsFor() ignores the result, as both mean the same here.
StemsDialogShell *makeEngineUnavailableDialog(QWidget *parent)
{
    auto *text = new QLabel(l10n(L10n::engineUnavailableText));
    text->setObjectName(QStringLiteral("engineUnavailableText"));
    text->setWordWrap(true);
    auto *dialog = new StemsDialogShell(StemsDialogShell::Icon::error,
                                        l10n(L10n::engineUnavailableTitle), text,
                                        l10n(L10n::stemsCancel), l10n(L10n::engineUnavailableOk),
                                        parent);
    dialog->setObjectName(QStringLiteral("engineUnavailableDialog"));
    // One answer only: there is nothing to agree to.
    if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancel")))
        cancel->hide();
    return dialog;
}

// Without an anchor nothing is shown; openStemsFor() passes a QPointer that may have been cleared.
// The label is a child of the top-level window, not of `anchor`, so it stays up when only the
// anchor goes away.
void showStemsSnack(QWidget *anchor, const QString &text, int milliseconds)
{
    if (!anchor)
        return;
    QWidget *window = anchor->window();
    auto *snack = new QLabel(text, window);
    snack->setObjectName(QStringLiteral("stemsSnack"));
    snack->setStyleSheet(QStringLiteral("background: %1; color: %2; padding: 10px 16px; border-radius: 6px;")
                             .arg(QColor(AppTheme::kOutline).name(), QColor(AppTheme::kOnSurface).name()));
    // The size has to be settled after the style sheet, whose padding counts, and before the move,
    // which centres by it. In an 800 x 600 window a 200 x 40 label lands at (300, 536).
    snack->adjustSize();
    snack->move((window->width() - snack->width()) / 2, window->height() - snack->height() - 24);
    snack->show();
    // A second message during the first one's time is a label of its own at the same height;
    // raising puts the newer one on top.
    snack->raise();
    // The label is the timer's receiver, so if the window deletes it earlier the pending call is
    // dropped.
    QTimer::singleShot(milliseconds, snack, &QObject::deleteLater);
}

// Combines two sources: the signal supplies the path and the dialog's result says whether it
// counts. `dialog` must not be used after the await.
QCoro::Task<std::optional<QString>> chooseWithFileDialog(QFileDialog *dialog)
{
    // The choice is taken while the dialog still exists: it is deleted as it closes, before an
    // awaiting coroutine runs again.
    auto chosen = std::make_shared<QString>();
    // The handler and the coroutine share ownership of the string, so it outlives the dialog that
    // fills it. Connecting before the dialog is shown makes sure that the signal is not missed.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList &files) {
        if (!files.isEmpty())
            *chosen = files.first();
    });
    const int result = co_await NavigationService::instance().showDialogWindow(dialog);
    // Acceptance alone is not enough: an empty path also counts as no choice.
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}
