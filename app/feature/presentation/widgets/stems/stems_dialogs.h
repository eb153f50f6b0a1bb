#pragma once

// The dialog frame of the stems feature and the one-time consent to fetch the engine.
#include <QCoroTask>
#include <QDialog>

#include <optional>

class QFileDialog;
class QWidget;

class StemsDialogShell : public QDialog
{
    Q_OBJECT
public:
    enum class Icon { download, error };

    // Closes with 1 on confirm, 0 on cancel or any other way of closing.
    StemsDialogShell(Icon icon, const QString &title, QWidget *content, const QString &cancelLabel,
                     const QString &confirmLabel, QWidget *parent = nullptr);
};

// The engine consent dialog (L10n::engineConsentTitle): answers 1 when the user agrees to choose
// a folder and download.
// `size`: the engine's size as the service offers it; without one the dialog gives the usual
// estimate.
StemsDialogShell *makeEngineConsentDialog(QWidget *parent,
                                          std::optional<qint64> size = std::nullopt);
// In place of the consent when this build has no key to check the engine with: stems are not
// available, and one button closes it.
StemsDialogShell *makeEngineUnavailableDialog(QWidget *parent);

// A short message at the bottom of `anchor`'s window that goes away by itself.
void showStemsSnack(QWidget *anchor, const QString &text, int milliseconds);

// A small icon drawn in `colour`.
QPixmap stemsIcon(StemsDialogShell::Icon icon, const QColor &colour, int size);

// Shows a file or folder dialog without blocking and gives the first chosen path, or nothing
// when it was cancelled or went away. Takes the dialog over and deletes it.
QCoro::Task<std::optional<QString>> chooseWithFileDialog(QFileDialog *dialog);
