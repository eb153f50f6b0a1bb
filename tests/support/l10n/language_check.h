#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Tells whether an interface text is written in the interface language: no Cyrillic in the
// English and German interfaces, no Latin words in the Russian one beyond names and units, and
// no English words in the German one. "English words" are those of the English text table and
// of the toolkit's own English dialog texts that no German text uses.
namespace language_check {

// Latin words any interface may show: product and service names, units, formats, "OK".
const QSet<QString> &allowedLatinWords();

// The words of `text` that do not belong to the interface `language` ("en", "de" or "ru").
// Words that occur in one of `data` (catalogue titles, user names) are not the interface's own
// and are left alone.
QStringList foreignWords(const QString &language, const QString &text,
                         const QSet<QString> &data = {});

} // namespace language_check
