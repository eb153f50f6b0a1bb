/*
 * Shortens a key's text by cutting its mode word, leaving unknown forms alone.
 */
#include "feature/domain/entities/sound_entity.h"

QString SoundEntity::shortMusicalKey() const
{
    const QString key = musicalKey.trimmed();
    if (key.isEmpty())
        return {};
    // The leading space belongs to the match, so a bare "minor" stays whole.
    static const QString minor = QStringLiteral(" minor");
    static const QString major = QStringLiteral(" major");
    if (key.endsWith(minor))
        return key.left(key.size() - minor.size()) + QLatin1Char('m');
    if (key.endsWith(major))
        return key.left(key.size() - major.size());
    return key;
}
