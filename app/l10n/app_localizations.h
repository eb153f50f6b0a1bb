#pragma once

#include <QString>
#include <QStringList>

// The interface texts of one language. The language follows the operating system's preferred
// languages and never changes while the client runs, so every screen reads the one current set
// and picks its text at the place of use:
//     label->setText(AppLocalizations::current().pick("Имя", "Name", "Vorname"));
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // "ru", "en" or "de".
    virtual QString localeName() const = 0;

    virtual QString name() const = 0;

    // RAO documents page and panel button.
    virtual QString raoDocuments() const = 0;
    virtual QString raoDescription() const = 0;
    virtual QString raoReportSource() const = 0;
    virtual QString raoYear() const = 0;
    virtual QString raoQuarter() const = 0;
    virtual QString raoQuarterPrefix() const = 0;
    virtual QString raoGenerate() const = 0;
    virtual QString raoLoading() const = 0;
    virtual QString raoHistory() const = 0;
    virtual QString raoLoadFailed() const = 0;
    virtual QString raoRefresh() const = 0;
    virtual QString raoEmpty() const = 0;
    virtual QString raoCreated() const = 0;
    virtual QString raoGenerated() const = 0;
    virtual QString raoStatusCompleted() const = 0;
    virtual QString raoStatusFailed() const = 0;
    virtual QString raoStatusPending() const = 0;
    virtual QString raoDownload() const = 0;
    virtual QString raoTriggerSuccess() const = 0;
    virtual QString raoDownloadSuccess() const = 0;
    // The back arrow of pushed pages (its accessible name).
    virtual QString back() const = 0;
    // Notification banner; these exist in Russian only and read so in every language.
    virtual QString notificationMore() const = 0;
    virtual QString notificationOk() const = 0;

    // The Russian text for the Russian set, the English one for the English set, otherwise the
    // German one.
    QString pick(const QString &ru, const QString &en, const QString &de) const;

    bool isRussian() const { return localeName() == QLatin1String("ru"); }

    // The set in force; German until start-up has chosen one.
    static const AppLocalizations &current();
    // Makes the set of a supported language current (start-up, and tests).
    static void setCurrent(const QString &languageCode);
};

// Tells the application frame which languages exist and hands out their text sets.
class AppLocalizationsDelegate {
public:
    // In this order: the first one is the fallback.
    static const QStringList &supportedLanguages();

    // The language subtag of a locale ("ru-RU", "ru_RU", "iw"), lower-cased, with a deprecated
    // code replaced by its preferred one.
    static QString languageOf(const QString &locale);

    bool isSupported(const QString &locale) const;
    // The set of a supported language; asking for any other is a programming error.
    const AppLocalizations &load(const QString &locale) const;
    bool shouldReload() const { return false; }
};

// The interface language for the system's preferred locales, in order: the first one whose
// language is supported wins; none gives the first supported language ("de").
QString resolveInterfaceLanguage(const QStringList &preferredLocales);

// The operating system's preferred locales, most preferred first (on Linux, LANGUAGE before
// LC_ALL, LC_MESSAGES and LANG).
QStringList systemPreferredLocales();
