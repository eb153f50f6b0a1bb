#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsRu : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("ru"); }
    QString name() const override;
};
