#include "services/capitalize.h"

QString capitalize(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Upper-casing may change the length (ß → SS), so the first character is cased as a text.
    return text.left(1).toUpper() + text.mid(1).toLower();
}
