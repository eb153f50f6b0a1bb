#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The frame of the account dialogs: frameless, rounded, on the surface colour. A click outside
// does not close it; Escape does. Enter presses the focused button: none of the buttons is a
// default one (Enter in a field moves on or submits by itself), so without this a button
// reached with Tab would answer only to Space.
class RoundedDialog : public QDialog {
    Q_OBJECT
public:
    explicit RoundedDialog(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Small pieces the account dialogs share.
namespace AccountDialogParts {

// The close cross of a dialog's corner.
QToolButton *closeCross(QWidget *parent, int size);
// A red line under a field, hidden while it has nothing to say.
QLabel *errorLine(QWidget *parent, const QString &objectName);
void showProblem(QLabel *line, const std::optional<QString> &problem);
// The full-width action button of a dialog (50 high).
QPushButton *primaryButton(const QString &text, QWidget *parent, const QString &objectName);
QLineEdit *textField(const QString &label, QWidget *parent, const QString &objectName);
// An eye button inside `field` that shows and hides its text; starts hidden.
QToolButton *addEyeToggle(QLineEdit *field);
void setTextHidden(QLineEdit *field, QToolButton *eye, bool hidden);
// A picture shipped with the program, `height` high; a null pixmap when it cannot be drawn, in
// which case "SVG load failed: <path> — <why>" is reported.
QPixmap assetPicture(const QString &path, int height);

} // namespace AccountDialogParts
