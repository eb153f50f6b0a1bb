/*
 * Holds the three language sets and a pointer to the one in force, and turns system locale names
 * into one of the supported languages. A locale is cut to its language code by languageOf(), which
 * isSupported(), load() and resolveInterfaceLanguage() share, so they agree on what a name means.
 * setCurrent() switches the pointer, and text() looks a key up in the set it is called on.
 */
#include "l10n/app_localizations.h"

#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_ru.h"

#include <QHash>
#include <QLocale>
#include <QMetaEnum>
#include <stdexcept>

namespace {
const AppLocalizationsRu kRu;
const AppLocalizationsEn kEn;
const AppLocalizationsDe kDe;

// Returns the pointer itself by reference, so setCurrent() can assign through it.
const AppLocalizations *&currentSet() {
    static const AppLocalizations *set = &kDe;
    return set;
}

// The language subtags the IANA language subtag registry marks deprecated, with their preferred
// values. Systems still send some of the old two-letter codes.
const QHash<QString, QString> &deprecatedLanguages() {
    // languageOf() looks a code up once and does not follow chains, so an entry must name the
    // final code, with both sides in lower case.
    static const QHash<QString, QString> table = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
        {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
        {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
        {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
        {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
        {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
        {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
        {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
        {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
        {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
        {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
        {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    return table;
}
} // namespace

QString L10n::keyName(Key key) {
    return QString::fromLatin1(QMetaEnum::fromType<Key>().valueToKey(key));
}

QList<L10n::Key> L10n::allKeys() {
    const QMetaEnum keys = QMetaEnum::fromType<Key>();
    QList<Key> out;
    out.reserve(keys.keyCount());
    // Asks for the value at each index instead of casting the index, so the list stays right even
    // if the enumeration gets gaps.
    for (int i = 0; i < keys.keyCount(); ++i)
        out.append(Key(keys.value(i)));
    return out;
}

QString AppLocalizations::text(L10n::Key key) const {
    const QHash<L10n::Key, QString> &table = texts();
    const auto it = table.constFind(key);
    if (it != table.constEnd())
        return *it;
    return L10n::keyName(key);
}

bool AppLocalizations::has(L10n::Key key) const {
    return texts().contains(key);
}

const AppLocalizations &AppLocalizations::current() {
    return *currentSet();
}

void AppLocalizations::setCurrent(const QString &languageCode) {
    // load() throws for an unsupported language before anything is assigned, so the old set stays
    // in force. A full locale such as "en-US" works too.
    currentSet() = &AppLocalizationsDelegate().load(languageCode);
}

const QStringList &AppLocalizationsDelegate::supportedLanguages() {
    // A language added here also needs a branch in load(); otherwise isSupported() accepts it and
    // load() throws.
    static const QStringList languages = {QStringLiteral("de"), QStringLiteral("en"),
                                          QStringLiteral("ru")};
    return languages;
}

QString AppLocalizationsDelegate::languageOf(const QString &locale) {
    // "ru_RU.UTF-8", "sr@latin" and "en-US" all start with the language subtag.
    qsizetype end = 0;
    // Stops at the first character that is not a letter: "ru_RU.UTF-8" gives "ru", and "iw-IL"
    // gives "iw", which the table turns into "he". An empty locale gives an empty code, which no
    // language matches.
    while (end < locale.size() && locale.at(end).isLetter())
        ++end;
    const QString language = locale.left(end).toLower();
    return deprecatedLanguages().value(language, language);
}

bool AppLocalizationsDelegate::isSupported(const QString &locale) const {
    return supportedLanguages().contains(languageOf(locale));
}

const AppLocalizations &AppLocalizationsDelegate::load(const QString &locale) const {
    const QString language = languageOf(locale);
    if (language == QLatin1String("de"))
        return kDe;
    if (language == QLatin1String("en"))
        return kEn;
    if (language == QLatin1String("ru"))
        return kRu;
    throw std::logic_error("AppLocalizations: no texts for the language \"" + locale.toStdString() +
                           '"');
}

// For "fr-FR", "en-US", "de-DE" the first is skipped and "en" is returned, although German
// follows. An empty list gives "de".
QString resolveInterfaceLanguage(const QStringList &preferredLocales) {
    const AppLocalizationsDelegate delegate;
    for (const QString &locale : preferredLocales) {
        if (delegate.isSupported(locale))
            return AppLocalizationsDelegate::languageOf(locale);
    }
    return AppLocalizationsDelegate::supportedLanguages().first();
}

QStringList systemPreferredLocales() {
    // Qt reads LANGUAGE first and the locale variables after it.
    return QLocale::system().uiLanguages();
}
