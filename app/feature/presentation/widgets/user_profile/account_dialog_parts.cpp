/*
 * Builds the shared frame and controls of the account dialogs. RoundedDialog filters the key
 * events of its buttons so that Enter clicks the focused one, and paints its own rounded surface.
 * The helper functions return widgets owned by the parent passed in, with look, object name and
 * accessible name set but no click action connected; that is left to the caller. Pictures are
 * rendered from bundled SVG resources, and a failure ends in a report and a null pixmap.
 */
#include "feature/presentation/widgets/user_profile/account_dialog_parts.h"

#include "common/app_theme.h"
#include "common/rounded_window.h"
#include "core/platform/async_task.h"
#include "core/services/client_error_reporter.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QToolButton>

RoundedDialog::RoundedDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    RoundedWindow::prepare(this);
    setModal(true);
}

// Done on showing, not in the constructor, because derived dialogs add their buttons after this
// base is built. Showing again is harmless, as Qt keeps one entry per filter object; a button
// created while the dialog is already open is not covered until the next show.
void RoundedDialog::showEvent(QShowEvent *event) {
    // The key goes to the button that has the focus when it is pressed, and only to it: a
    // field whose Enter moves the focus on to a button does not press that button as well.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        button->installEventFilter(this);
    QDialog::showEvent(event);
}

bool RoundedDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // Enter on the number pad carries KeypadModifier, so that bit is masked out before asking
        // for no modifiers. Checkable and disabled buttons fall through to the normal handling.
        if (enter && button && button->isEnabled() && !button->isCheckable() &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            // Consuming the key keeps it from travelling on to the dialog, which could act on
            // Enter a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RoundedDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    RoundedWindow::paintSurface(painter, this, 16);
}

namespace AccountDialogParts {

QToolButton *closeCross(QWidget *parent, int size) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("closeCross"));
    button->setIcon(AppBarIcons::close(QColor(AppTheme::kOnSurface)));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a mouse click does not pull the focus out of a field.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(l10n(L10n::close));
    button->setToolTip(button->accessibleName());
    return button;
}

QLabel *errorLine(QWidget *parent, const QString &objectName) {
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                             .arg(QColor(AppTheme::kError).name()));
    label->hide();
    return label;
}

// No value and an empty string both hide the line, and the old text is cleared with it, so callers
// can pass the result of a check straight in.
void showProblem(QLabel *line, const std::optional<QString> &problem) {
    line->setText(problem.value_or(QString()));
    line->setAccessibleName(problem.value_or(QString()));
    line->setVisible(problem.has_value() && !problem->isEmpty());
}

QPushButton *primaryButton(const QString &text, QWidget *parent, const QString &objectName) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(50);
    button->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog push buttons are auto-default unless told otherwise, and Enter in a field
    // would then press one of them.
    button->setAutoDefault(false);
    button->setAccessibleName(text);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2;"
                                         " border-radius: 8px; font-weight: bold;"
                                         " padding: 0 16px; outline: none; }"
                                         " QPushButton:disabled { background: %3; }")
                              .arg(QColor(AppTheme::kPrimary).name(),
                                   QColor(AppTheme::kOnPrimary).name(),
                                   QColor(AppTheme::kOutline).name()));
    return button;
}

QLineEdit *textField(const QString &label, QWidget *parent, const QString &objectName) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(label);
    // The placeholder vanishes once something is typed; the accessible name keeps the label
    // available.
    field->setAccessibleName(label);
    field->setMinimumHeight(40);
    return field;
}

// The caller connects the click and calls setTextHidden with the new state. The field needs its
// object name beforehand, because the eye's name is built from it: "password" gives "passwordEye".
QToolButton *addEyeToggle(QLineEdit *field) {
    auto *eye = new QToolButton(field);
    eye->setObjectName(field->objectName() + QStringLiteral("Eye"));
    eye->setAutoRaise(true);
    eye->setCursor(Qt::PointingHandCursor);
    // Pressing the eye leaves the caret in the field, so typing can go on.
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setIconSize(QSize(18, 18));
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 6, 0);
    row->addStretch(1);
    row->addWidget(eye);
    // Keeps typed text from running under the eye: 18 for the icon, 6 for the row's right margin
    // and 4 to spare.
    field->setTextMargins(0, 0, 28, 0);
    setTextHidden(field, eye, true);
    return eye;
}

void setTextHidden(QLineEdit *field, QToolButton *eye, bool hidden) {
    field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while hidden (press to show), a crossed-out one while shown.
    eye->setIcon(AppBarIcons::eye(QColor(AppTheme::kOnSurfaceMuted), !hidden));
    // The name says what a press will do, not the present state, and the tooltip repeats it.
    eye->setAccessibleName(hidden ? l10n(L10n::showPassword) : l10n(L10n::hidePassword));
    eye->setToolTip(eye->accessibleName());
}

QPixmap assetPicture(const QString &path, int height) {
    QString why;
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        QSvgRenderer renderer(file.readAll());
        if (renderer.isValid()) {
            // The default size is fitted into a box ten times as wide as high. With height 25, a
            // 200x50 picture becomes 100x25; one wider than 10:1 is limited by the width and comes
            // out lower than asked, 1000x50 becoming 250x12. Without a default size a square is
            // used.
            const QSize size = renderer.defaultSize().isEmpty()
                                   ? QSize(height, height)
                                   : renderer.defaultSize().scaled(QSize(10 * height, height),
                                                                   Qt::KeepAspectRatio);
            QPixmap pixmap(size);
            // A new pixmap's contents are undefined, so it has to be cleared before drawing with
            // transparency.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
            return pixmap;
        }
        why = QStringLiteral("not a readable SVG picture");
    }
    // Both failures, a resource that does not open and data that is no valid SVG, meet here with
    // their reason in `why`.
    QString message = QStringLiteral("SVG load failed: ") + path + QStringLiteral(" — ") + why;
    fireAndForget(ClientErrorReporter::report(std::move(message), QString()));
    return QPixmap();
}

} // namespace AccountDialogParts
