/*
 * Lists keyboard shortcuts with their descriptions in a two-column grid, under a bold title and
 * above a close button. The constructor takes its rows from entries(), a static method that can
 * also be called without creating a sheet. The dialog is non-modal and is deleted on closing.
 */
#include "feature/presentation/widgets/key_sheet.h"

#include "common/app_theme.h"
#include "l10n/app_localizations.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Texts are looked up on each call, so the result follows the language in use at that moment; a
// sheet already open keeps the texts it was built with.
QList<QPair<QString, QString>> KeySheet::entries()
{
    using namespace L10n;
    // Each pair names the text for the key and the text for its effect. Array order is row order,
    // so a new shortcut goes where it should appear.
    const std::pair<Key, Key> keys[] = {
        {keysPlayPause, keysPlayPauseDoes}, {keysRows, keysRowsDoes},
        {keysPages, keysPagesDoes},         {keysEnter, keysEnterDoes},
        {keysSeek, keysSeekDoes},           {keysMark, keysMarkDoes},
        {keysClear, keysClearDoes},         {keysCopy, keysCopyDoes},
        {keysVolume, keysVolumeDoes},       {keysSpeed, keysSpeedDoes},
        {keysZoom, keysZoomDoes},           {keysTab, keysTabDoes},
        {keysSheet, keysSheetDoes},
    };
    QList<QPair<QString, QString>> out;
    for (const auto &[cap, does] : keys)
        out.append({l10n(cap), l10n(does)});
    return out;
}

KeySheet::KeySheet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("KeySheet"));
    setWindowTitle(l10n(L10n::keySheetTitle));
    setModal(false);
    // Closing deletes the object, so a sheet must be created with new, and a pointer kept
    // elsewhere goes stale once it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto *title = new QLabel(l10n(L10n::keySheetTitle), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    column->addWidget(title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    const QString capStyle =
        QStringLiteral("font-family: monospace; color: %1;").arg(QColor(AppTheme::kPrimary).name());
    int row = 0;
    for (const auto &[cap, does] : entries()) {
        auto *capLabel = new QLabel(cap, this);
        capLabel->setObjectName(QStringLiteral("keyCap"));
        capLabel->setStyleSheet(capStyle);
        auto *doesLabel = new QLabel(does, this);
        doesLabel->setWordWrap(true);
        // A wrapping label can shrink to a very narrow column; the minimum width keeps
        // descriptions readable.
        doesLabel->setMinimumWidth(320);
        // Top alignment keeps the key beside the first line of a description that wraps.
        grid->addWidget(capLabel, row, 0, Qt::AlignTop);
        grid->addWidget(doesLabel, row, 1);
        ++row;
    }
    column->addLayout(grid);
    auto *close = new QPushButton(l10n(L10n::keySheetClose), this);
    close->setObjectName(QStringLiteral("keySheetClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignRight);
}

void KeySheet::keyPressEvent(QKeyEvent *event)
{
    // Escape is not handled here because QDialog already closes on it.
    if (event->key() == Qt::Key_Question) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
