#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QFileSystemModel;
class QPushButton;
class QTreeView;

// Where downloads go: choosing the folder and showing it.
namespace ProfileFolders {
// The folder is unset when it is missing, empty or the text "null".
bool isUnset(const std::optional<QString> &folder);
// The current download folder when set, else the Downloads folder, else "/".
QString startFolder(const std::optional<QString> &current, const QString &downloads);
// `path` with the home folder at its start shown as "~".
QString displayPath(const QString &path, const QString &home);
} // namespace ProfileFolders

// Lists the folders below a folder for the user to pick one; it opens on the start folder and
// the up button moves it to the folder above, so any folder can be reached. The folder shown
// is the root entry, chosen when nothing below it is selected.
class FolderPickerDialog : public QDialog {
    Q_OBJECT
public:
    FolderPickerDialog(const QString &startFolder, const QString &title, QWidget *parent = nullptr);

    // The root entry's text: "📍 " + the folder shown + a line break + the title.
    QString rootText() const;
    // The folder whose subfolders are listed.
    const QString &shownFolder() const { return m_shown; }
    // Lists the folder above the one shown (none above the file system's root).
    void goUp();
    // The folder the user picked.
    QString selectedPath() const;
    QTreeView *tree() const { return m_tree; }
    QFileSystemModel *model() const { return m_model; }
    QPushButton *rootEntry() const { return m_root; }
    QPushButton *upButton() const { return m_up; }

private:
    void showFolder(const QString &folder);

    QString m_start;
    QString m_shown;
    QPushButton *m_up = nullptr;
    QFileSystemModel *m_model = nullptr;
    QTreeView *m_tree = nullptr;
    QPushButton *m_root = nullptr;
};
