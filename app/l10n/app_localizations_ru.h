/*
 * Plugs Russian texts into AppLocalizations through a locale name and a keyed table.
 */
#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsRu : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("ru"); }

protected:
    const QHash<L10n::Key, QString> &texts() const override;
};
