#include "l10n/app_localizations_ru.h"

QString AppLocalizationsRu::name() const {
    return QStringLiteral("Имя");
}
