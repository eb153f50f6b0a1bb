/*
 * Identifies the English locale as "en" and hands out its key-to-text table by reference.
 */
#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsEn : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }

protected:
    const QHash<L10n::Key, QString> &texts() const override;
};
