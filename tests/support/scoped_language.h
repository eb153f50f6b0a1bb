#pragma once

#include "l10n/app_localizations.h"

// Makes one interface language current while it lives and restores the previous one, so a
// test can build screens in any of the three languages.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const QString &code)
        : m_previous(AppLocalizations::current().localeName()) {
        AppLocalizations::setCurrent(code);
    }
    ~ScopedLanguage() { AppLocalizations::setCurrent(m_previous); }

    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

private:
    QString m_previous;
};
