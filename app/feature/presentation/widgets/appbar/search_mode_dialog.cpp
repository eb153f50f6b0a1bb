#include "feature/presentation/widgets/appbar/search_mode_dialog.h"

#include "l10n/app_localizations.h"

#include <QLabel>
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

    const QList<SearchOptions> &modes = allSearchOptions();
    for (int i = 0; i < modes.size(); ++i) {
        const QString label =
            searchOptionLabel(modes.at(i), AppLocalizations::current().localeName());
        auto *entry = new QPushButton(label, this);
        entry->setObjectName(QStringLiteral("searchMode_") + searchOptionName(modes.at(i)));
        entry->setAccessibleName(label);
        entry->setCheckable(true);
        entry->setChecked(modes.at(i) == current);
        entry->setAutoDefault(false);
        connect(entry, &QPushButton::clicked, this, [this, i] { done(i + 1); });
        layout->addWidget(entry);
        if (modes.at(i) == current)
            entry->setFocus();
    }
}

std::optional<SearchOptions> SearchModeDialog::modeFor(int result)
{
    const QList<SearchOptions> &modes = allSearchOptions();
    if (result < 1 || result > modes.size())
        return std::nullopt;
    return modes.at(result - 1);
}
