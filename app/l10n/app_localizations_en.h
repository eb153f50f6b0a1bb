#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsEn : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
    QString name() const override;
};
