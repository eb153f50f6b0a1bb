#include "feature/domain/entities/stem_entity.h"

#include "l10n/app_localizations.h"

const std::array<StemDefinition, 5> &stemDefinitions()
{
    // Built once: the interface language does not change while the client runs.
    static const std::array<StemDefinition, 5> table = [] {
        const AppLocalizations &t = AppLocalizations::current();
        return std::array<StemDefinition, 5>{
            StemDefinition{StemKind::drums, "drums", t.pick(QStringLiteral("Ударные"), QStringLiteral("Drums"), QStringLiteral("Schlagzeug")), 0xFFFF6B5E, StemIcon::equaliser},
            StemDefinition{StemKind::bass, "bass", t.pick(QStringLiteral("Бас"), QStringLiteral("Bass"), QStringLiteral("Bass")), 0xFF4EA8FF, StemIcon::waves},
            StemDefinition{StemKind::guitar, "guitar", t.pick(QStringLiteral("Гитара"), QStringLiteral("Guitar"), QStringLiteral("Gitarre")), 0xFFB07CFF, StemIcon::musicNote},
            StemDefinition{StemKind::piano, "piano", t.pick(QStringLiteral("Пиано"), QStringLiteral("Piano"), QStringLiteral("Klavier")), 0xFFFF8FCF, StemIcon::pianoKeys},
            StemDefinition{StemKind::other, "other", t.pick(QStringLiteral("Прочее"), QStringLiteral("Other"), QStringLiteral("Sonstiges")), 0xFFFFC55C, StemIcon::blurredDots},
        };
    }();
    return table;
}
