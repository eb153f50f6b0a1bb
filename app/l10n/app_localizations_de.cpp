#include "l10n/app_localizations_de.h"

QString AppLocalizationsDe::name() const {
    return QStringLiteral("Vorname");
}
