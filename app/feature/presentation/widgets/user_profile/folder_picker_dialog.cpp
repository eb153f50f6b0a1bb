/*
 * Decides which download folder to start from, shortens paths for display and lets the user pick a
 * folder from a tree. The dialog keeps the listed folder in m_shown; the model's root, the tree's
 * root, the root entry's text and the up button all follow it through showFolder. The answer is
 * not stored but read from the tree's selection when selectedPath is called, with m_shown as the
 * fallback.
 */
#include "feature/presentation/widgets/user_profile/folder_picker_dialog.h"

#include "l10n/app_localizations.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace ProfileFolders {

bool isUnset(const std::optional<QString> &folder) {
    return !folder || folder->isEmpty() || *folder == QLatin1String("null");
}

// A set folder is returned as it stands, without checking that it still exists.
QString startFolder(const std::optional<QString> &current, const QString &downloads) {
    if (!isUnset(current))
        return *current;
    if (!downloads.isEmpty())
        return downloads;
    return QStringLiteral("/");
}

QString displayPath(const QString &path, const QString &home) {
    if (home.isEmpty())
        return path;
    QString base = home;
    // "/home/ann/" becomes "/home/ann", while a home of "/" keeps its one character.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Only a whole folder name counts: "/home/ann2" is not under "/home/ann".
    if (path == base)
        return QStringLiteral("~");
    // With home "/home/ann", "/home/ann/Music" gives "~/Music". A home of "/" is left out here, so
    // there only "/" itself turns into "~".
    if (base != QLatin1String("/") && path.startsWith(base + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(base.size());
    return path;
}

} // namespace ProfileFolders

FolderPickerDialog::FolderPickerDialog(const QString &startFolder, const QString &title,
                                       QWidget *parent)
    : QDialog(parent)
    , m_start(startFolder)
    , m_shown(startFolder) {
    setObjectName(QStringLiteral("FolderPickerDialog"));
    // Has to come before the root entry is created, because rootText reads the window title.
    setWindowTitle(title);
    setMinimumSize(500, 500);
    setMaximumSize(700, 700);
    resize(560, 560);

    m_model = new QFileSystemModel(this);
    // Folders only, so a file can never be picked.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setRootPath(m_start);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_up = new QPushButton(QStringLiteral("↑"), this);
    m_up->setObjectName(QStringLiteral("folderUp"));
    m_up->setAutoDefault(false);
    m_up->setToolTip(l10n(L10n::folderUp));
    m_up->setAccessibleName(l10n(L10n::folderUp));
    m_up->setFixedWidth(40);
    top->addWidget(m_up, 0, Qt::AlignTop);
    m_root = new QPushButton(rootText(), this);
    m_root->setObjectName(QStringLiteral("folderRoot"));
    m_root->setFlat(true);
    m_root->setAutoDefault(false);
    m_root->setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
    top->addWidget(m_root, 1);
    layout->addLayout(top);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setModel(m_model);
    // Must follow setModel, which resets the view's root.
    m_tree->setRootIndex(m_model->index(m_start));
    m_tree->setHeaderHidden(true);
    // Column 0 holds the name; size, type and date are hidden.
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    layout->addWidget(m_tree, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Qt's own button texts and icons would show in English whatever the interface language.
    for (auto [which, text] : {std::pair{QDialogButtonBox::Ok, l10n(L10n::dialogOk)},
                               {QDialogButtonBox::Cancel, l10n(L10n::dialogCancel)}}) {
        QPushButton *button = buttons->button(which);
        button->setText(text);
        button->setIcon(QIcon());
        button->setAccessibleName(text);
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Choosing the root entry means having nothing selected, which makes selectedPath answer
    // m_shown.
    connect(m_root, &QPushButton::clicked, m_tree, &QTreeView::clearSelection);
    connect(m_up, &QPushButton::clicked, this, &FolderPickerDialog::goUp);
    m_up->setEnabled(!QDir(m_shown).isRoot());
    // The first click of the pair has already selected the row, so accepting is enough.
    connect(m_tree, &QTreeView::doubleClicked, this, &QDialog::accept);
    // Enter on the highlighted row chooses that row. The view makes its first row current on
    // focus without selecting it, and Enter then goes on to the dialog's default button.
    connect(m_tree, &QTreeView::activated, this, [this](const QModelIndex &index) {
        // Whole rows are needed because selectedRows leaves out rows that are selected in part;
        // clearing first leaves a single choice.
        m_tree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
    });
    m_tree->setFocus();
}

QString FolderPickerDialog::rootText() const {
    return QStringLiteral("📍 ") +
           ProfileFolders::displayPath(m_shown, qEnvironmentVariable("HOME")) + QLatin1Char('\n') +
           windowTitle();
}

void FolderPickerDialog::goUp() {
    QDir dir(m_shown);
    // Fails at the file system's root and when the folder above does not exist; the view then
    // stays where it is.
    if (!dir.cdUp())
        return;
    showFolder(dir.absolutePath());
}

// m_shown is set first, since the steps below and rootText read it.
void FolderPickerDialog::showFolder(const QString &folder) {
    m_shown = folder;
    m_model->setRootPath(m_shown);
    m_tree->setRootIndex(m_model->index(m_shown));
    // A row selected earlier could otherwise survive the change of root, and selectedPath would
    // return it instead of the folder now shown.
    m_tree->clearSelection();
    m_root->setText(rootText());
    m_up->setEnabled(!QDir(m_shown).isRoot());
}

QString FolderPickerDialog::selectedPath() const {
    const QModelIndexList selected = m_tree->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return m_shown;
    return m_model->filePath(selected.first());
}
