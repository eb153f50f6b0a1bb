/*
 * Identifies the German locale as "de" and hands out its key-to-text table by reference.
 */
#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsDe : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("de"); }

protected:
    const QHash<L10n::Key, QString> &texts() const override;
};
