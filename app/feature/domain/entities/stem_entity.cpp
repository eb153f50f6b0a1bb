#include "feature/domain/entities/stem_entity.h"

#include "l10n/app_localizations.h"

#include <map>

const std::array<StemDefinition, 5> &stemDefinitions()
{
    // One table per interface language, built on first use: the client keeps one language,
    // tests go through all three. A map keeps the tables in place as more are added.
    static std::map<QString, std::array<StemDefinition, 5>> tables;
    const QString language = AppLocalizations::current().localeName();
    auto it = tables.find(language);
    if (it != tables.end())
        return it->second;
    return tables.emplace(language, [] {
        return std::array<StemDefinition, 5>{
            StemDefinition{StemKind::drums, "drums", l10n(L10n::stemDrums), 0xFFFF6B5E, StemIcon::equaliser},
            StemDefinition{StemKind::bass, "bass", l10n(L10n::stemBass), 0xFF4EA8FF, StemIcon::waves},
            StemDefinition{StemKind::guitar, "guitar", l10n(L10n::stemGuitar), 0xFFB07CFF, StemIcon::musicNote},
            StemDefinition{StemKind::piano, "piano", l10n(L10n::stemPiano), 0xFFFF8FCF, StemIcon::pianoKeys},
            StemDefinition{StemKind::other, "other", l10n(L10n::stemOther), 0xFFFFC55C, StemIcon::blurredDots},
        };
    }()).first->second;
}
