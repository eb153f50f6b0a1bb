#include "feature/domain/entities/stem_entity.h"

#include "l10n/app_localizations.h"

const std::array<StemDefinition, 5> &stemDefinitions()
{
    // Built once: the interface language does not change while the client runs.
    static const std::array<StemDefinition, 5> table = [] {
        return std::array<StemDefinition, 5>{
            StemDefinition{StemKind::drums, "drums", l10n(L10n::stemDrums), 0xFFFF6B5E, StemIcon::equaliser},
            StemDefinition{StemKind::bass, "bass", l10n(L10n::stemBass), 0xFF4EA8FF, StemIcon::waves},
            StemDefinition{StemKind::guitar, "guitar", l10n(L10n::stemGuitar), 0xFFB07CFF, StemIcon::musicNote},
            StemDefinition{StemKind::piano, "piano", l10n(L10n::stemPiano), 0xFFFF8FCF, StemIcon::pianoKeys},
            StemDefinition{StemKind::other, "other", l10n(L10n::stemOther), 0xFFFFC55C, StemIcon::blurredDots},
        };
    }();
    return table;
}
