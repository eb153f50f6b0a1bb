#include "language_check.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &latinWord() {
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z'’]*"));
    return word;
}

QSet<QString> wordsOf(const QString &text) {
    QSet<QString> words;
    for (auto it = latinWord().globalMatch(text); it.hasNext();)
        words.insert(it.next().captured().toLower());
    return words;
}

// The English the toolkit's widgets and dialogs show when its translations are missing, and the
// system's usual reasons for a failed file operation.
const QStringList &toolkitEnglish() {
    static const QStringList texts{
        QStringLiteral("Look in"),
        QStringLiteral("File name"),
        QStringLiteral("Files of type"),
        QStringLiteral("Folder"),
        QStringLiteral("Type"),
        QStringLiteral("Size"),
        QStringLiteral("Date Modified"),
        QStringLiteral("Name"),
        QStringLiteral("Detail View"),
        QStringLiteral("List View"),
        QStringLiteral("Parent Directory"),
        QStringLiteral("Create New Folder"),
        QStringLiteral("Directory"),
        QStringLiteral("Open"),
        QStringLiteral("Save"),
        QStringLiteral("Save As"),
        QStringLiteral("Choose"),
        QStringLiteral("Cancel"),
        QStringLiteral("Yes"),
        QStringLiteral("No"),
        QStringLiteral("Close"),
        QStringLiteral("Apply"),
        QStringLiteral("File Folder"),
        QStringLiteral("Drive"),
        QStringLiteral("Computer"),
        QStringLiteral("Recent Places"),
        QStringLiteral("Permission denied"),
        QStringLiteral("No such file or directory"),
        QStringLiteral("No space left on device"),
        QStringLiteral("Unknown error"),
        QStringLiteral("Could not save the file"),
        QStringLiteral("Server Failure"),
        QStringLiteral("Access Failure"),
        QStringLiteral("Unexpected error"),
        QStringLiteral("Username"),
        QStringLiteral("Password"),
        QStringLiteral("Email"),
        QStringLiteral("Confirm password"),
    };
    return texts;
}

QSet<QString> languageWords(const QString &language) {
    const AppLocalizations &set = AppLocalizationsDelegate().load(language);
    QSet<QString> words;
    for (const L10n::Key key : L10n::allKeys())
        words.unite(wordsOf(set.text(key)));
    return words;
}

// Words of English texts that no German text uses.
const QSet<QString> &englishOnlyWords() {
    static const QSet<QString> words = [] {
        QSet<QString> english = languageWords(QStringLiteral("en"));
        for (const QString &text : toolkitEnglish())
            english.unite(wordsOf(text));
        english.subtract(languageWords(QStringLiteral("de")));
        // German words the German texts happen not to use, spelt as in English.
        english.remove(QStringLiteral("name"));
        for (const QString &allowed : language_check::allowedLatinWords())
            english.remove(allowed.toLower());
        // Too short to tell the languages apart.
        erase_if(english, [](const QString &w) { return w.size() < 3; });
        return english;
    }();
    return words;
}

} // namespace

const QSet<QString> &language_check::allowedLatinWords() {
    static const QSet<QString> words{
        // Product, service and format names.
        QStringLiteral("Korvalune"),
        QStringLiteral("Telegram"),
        QStringLiteral("MAX"),
        QStringLiteral("XLSX"),
        QStringLiteral("ZIP"),
        QStringLiteral("zip"),
        QStringLiteral("WAV"),
        QStringLiteral("MP3"),
        QStringLiteral("MTC"),
        QStringLiteral("MTS"),
        // The search hint's example queries, which the catalogue answers in English.
        QStringLiteral("happy"),
        QStringLiteral("piano"),
        // The Russian recovery dialog asks for "ваш email" in so many words; the matching is
        // exact, so a field labelled "Email" still counts as English.
        QStringLiteral("email"),
        // The phone number's format and units.
        QStringLiteral("XXXXXXXXXX"),
        QStringLiteral("bpm"),
        QStringLiteral("BPM"),
        QStringLiteral("OK"),
        // Key caps, as the keys of a Russian keyboard are labelled too.
        QStringLiteral("Ctrl"),
        QStringLiteral("Shift"),
        QStringLiteral("Esc"),
        QStringLiteral("Enter"),
        QStringLiteral("Tab"),
        QStringLiteral("Home"),
        QStringLiteral("End"),
        QStringLiteral("PgUp"),
        QStringLiteral("PgDn"),
        QStringLiteral("s"),
        QStringLiteral("m"),
    };
    return words;
}

QStringList language_check::foreignWords(const QString &language, const QString &text,
                                         const QSet<QString> &data) {
    // A mnemonic's marker splits a word on the screen only ("Datei&name").
    QString own = text;
    own.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&');
    for (const QString &item : data) {
        // Whole words only: a musical key "C" is no licence for "Cache".
        if (!item.isEmpty() && own.contains(item)) {
            own.replace(QRegularExpression(QStringLiteral("(?<!\\w)") +
                                           QRegularExpression::escape(item) +
                                           QStringLiteral("(?!\\w)")),
                        QStringLiteral(" "));
        }
    }
    QStringList foreign;
    if (language != QLatin1String("ru")) {
        static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}+"));
        for (auto it = cyrillic.globalMatch(own); it.hasNext();)
            foreign << it.next().captured();
    }
    if (language == QLatin1String("en"))
        return foreign;
    for (auto it = latinWord().globalMatch(own); it.hasNext();) {
        const QString word = it.next().captured();
        // A single letter is a symbol: an initial, a digit of a build number.
        if (word.size() < 2 || allowedLatinWords().contains(word))
            continue;
        if (language == QLatin1String("ru") || englishOnlyWords().contains(word.toLower()))
            foreign << word;
    }
    return foreign;
}
