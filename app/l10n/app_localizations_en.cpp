#include "l10n/app_localizations_en.h"

QString AppLocalizationsEn::name() const {
    return QStringLiteral("Name");
}
