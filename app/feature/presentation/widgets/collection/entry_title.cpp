/*
 * Cuts a title for a narrow panel: at width 300, 16 characters become 18, dots included.
 */
#include "feature/presentation/widgets/collection/entry_title.h"

QString EntryTitle::shorten(const QString &title, int panelWidth)
{
    if (panelWidth > kWidePanel || title.size() <= kMaxCharacters)
        return title;
    return title.left(kMaxCharacters) + QStringLiteral("...");
}
