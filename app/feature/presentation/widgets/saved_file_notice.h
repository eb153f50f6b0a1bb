#pragma once

#include <QString>
#include <functional>

class QWidget;
class SnackBar;

// The short message that confirms a file the user keeps was written: what was saved and where,
// with an action that opens the folder holding it in the system's file manager.
namespace SavedFileNotice {
// Shows "`prefix` + path" over the bottom of `host`'s window.
SnackBar *show(QWidget *host, const QString &prefix, const QString &path);

// How a folder is opened; tests put a recorder here. Returns whether the system took it.
using FolderOpener = std::function<bool(const QString &folder)>;
void setFolderOpener(FolderOpener opener);
} // namespace SavedFileNotice
