/*
 * Builds a dialog with one checkable button per search mode and reports the pick through the
 * dialog's result code. The constructor and modeFor both walk allSearchOptions, one turning an
 * index into a code and the other turning it back, so the two must keep the same order and offset.
 * Nothing is stored in the dialog: the caller passes the current mode in and decodes the result.
 */
#include "feature/presentation/widgets/appbar/search_mode_dialog.h"

#include "common/app_theme.h"
#include "feature/presentation/widgets/appbar/app_bar_icons.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

SearchModeDialog::SearchModeDialog(SearchOptions current, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SearchModeDialog"));
    const QString title = l10n(L10n::searchModeTitle);
    setWindowTitle(title);
    setAccessibleName(title);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("searchModeTitle"));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);

    // A transparent pixmap of the same size as the tick; a null icon would take no room and the
    // label would shift left.
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    const QIcon blank(empty);
    const QString entryStyle =
        QStringLiteral("QPushButton { text-align: left; padding: 6px 12px; min-width: 180px;"
                       " color: %1; background: %2; border: 1px solid %3; border-radius: 6px; }"
                       " QPushButton:checked { color: %4; border-color: %4; }"
                       " QPushButton:hover { border-color: %1; }")
            .arg(QColor(AppTheme::kOnSurface).name(), QColor(AppTheme::kSurface).name(),
                 QColor(AppTheme::kOutline).name(), QColor(AppTheme::kPrimary).name());

    const QList<SearchOptions> &modes = allSearchOptions();
    for (int i = 0; i < modes.size(); ++i) {
        const QString label =
            searchOptionLabel(modes.at(i), AppLocalizations::current().localeName());
        const bool isCurrent = modes.at(i) == current;
        auto *entry = new QPushButton(label, this);
        // The name is built from the mode's type text, not its translated label, so it stays the
        // same in every interface language.
        entry->setObjectName(QStringLiteral("searchMode_") + searchOptionName(modes.at(i)));
        entry->setAccessibleName(label);
        entry->setCheckable(true);
        entry->setChecked(isCurrent);
        // Keeps QDialog from making one of the entries its default button.
        entry->setAutoDefault(false);
        entry->setCursor(Qt::PointingHandCursor);
        // The current mode carries a tick; the others keep its room so the labels line up.
        entry->setIcon(isCurrent ? AppBarIcons::check(QColor(AppTheme::kPrimary)) : blank);
        entry->setIconSize(QSize(16, 16));
        entry->setStyleSheet(entryStyle);
        // Codes start at 1 because 0 is QDialog::Rejected: the first mode finishes with 1, the
        // fourth with 4. The index is captured by value, as the loop variable is gone by the time
        // of the click.
        connect(entry, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        layout->addWidget(entry);
        if (modes.at(i) == current)
            entry->setFocus();
    }
}

std::optional<SearchOptions> SearchModeDialog::modeFor(int result)
{
    const QList<SearchOptions> &modes = allSearchOptions();
    // With four modes, 4 gives the mode at index 3, while 0 and 5 give none.
    if (result < 1 || result > modes.size())
        return std::nullopt;
    return modes.at(result - 1);
}
