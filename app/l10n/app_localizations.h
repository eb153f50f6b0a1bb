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

    // Account and profile: sign-up, licence policy, phone verification, password recovery
    // and change, the profile page.
    virtual QString signUpLink() const = 0;
    virtual QString forgotPasswordLink() const = 0;
    virtual QString fieldCantBeEmpty() const = 0;
    virtual QString usernameLabel() const = 0;
    virtual QString emailLabel() const = 0;
    virtual QString passwordLabel() const = 0;
    virtual QString confirmPasswordLabel() const = 0;
    virtual QString signUpLoginEmpty() const = 0;
    virtual QString signUpLoginTooShort() const = 0;
    virtual QString signUpLoginPattern() const = 0;
    virtual QString signUpEmailEmpty() const = 0;
    virtual QString signUpEmailPattern() const = 0;
    virtual QString signUpPasswordEmpty() const = 0;
    virtual QString signUpPasswordTooShort() const = 0;
    virtual QString passwordPatternMismatch() const = 0;
    virtual QString signUpPasswordsDiffer() const = 0;
    virtual QString signUpConsentPrefix() const = 0;
    virtual QString signUpConsentLink() const = 0;
    virtual QString signUpLetters() const = 0;
    virtual QString signUpButton() const = 0;
    virtual QString licenseLoadFailed() const = 0;
    virtual QString licenseAccept() const = 0;
    virtual QString licenseDecline() const = 0;
    virtual QString licenseScrollHint() const = 0;
    virtual QString verifyInfoFields() const = 0;
    virtual QString verifyInfoReason() const = 0;
    virtual QString verifyPhoneButton() const = 0;
    virtual QString verifyTypePhone() const = 0;
    virtual QString verifyPhoneHint() const = 0;
    virtual QString verifyWrongPhone() const = 0;
    virtual QString verifyVerify() const = 0;
    virtual QString verifyCodePrompt() const = 0;
    virtual QString verifyCodeLabel() const = 0;
    virtual QString verifyCodeWrong() const = 0;
    virtual QString verifySend() const = 0;
    virtual QString verifyError() const = 0;
    virtual QString verifySuccess() const = 0;
    virtual QString recoveryEmailLabel() const = 0;
    virtual QString recoveryCodeLabel() const = 0;
    virtual QString recoveryPasswordLabel() const = 0;
    virtual QString recoveryConfirmLabel() const = 0;
    virtual QString recoveryFieldEmpty() const = 0;
    virtual QString recoveryPasswordsDiffer() const = 0;
    virtual QString recoverySuccess() const = 0;
    virtual QString recoveryError() const = 0;
    virtual QString recoveryConfirm() const = 0;
    virtual QString closeDialog() const = 0;
    virtual QString showPassword() const = 0;
    virtual QString hidePassword() const = 0;
    virtual QString back() const = 0;
    virtual QString profileLogout() const = 0;
    virtual QString profileNobody() const = 0;
    virtual QString downloadPathTitle() const = 0;
    virtual QString noFolderSelected() const = 0;
    virtual QString changeFolder() const = 0;
    virtual QString selectFolder() const = 0;
    virtual QString raoDocuments() const = 0;
    virtual QString technicalSupport() const = 0;
    virtual QString cacheClearing() const = 0;
    virtual QString cacheClear() const = 0;
    virtual QString cacheEmpty() const = 0;
    virtual QString cacheClearQuestion(const QString &arg) const = 0;
    virtual QString cancel() const = 0;
    virtual QString clear() const = 0;
    virtual QString cacheFreed(const QString &arg) const = 0;
    virtual QString versionUnknown() const = 0;
    virtual QString versionCopied() const = 0;
    virtual QString supportTitle() const = 0;
    virtual QString supportMessenger() const = 0;
    virtual QString supportChannel() const = 0;
    virtual QString personalInformation() const = 0;
    virtual QString surname() const = 0;
    virtual QString profileEmail() const = 0;
    virtual QString phone() const = 0;
    virtual QString changePassword() const = 0;
    virtual QString oldPassword() const = 0;
    virtual QString newPassword() const = 0;
    virtual QString repeatPassword() const = 0;
    virtual QString verification() const = 0;
    virtual QString refresh() const = 0;
    virtual QString fillTheForm() const = 0;
    virtual QString newPasswordTooShort() const = 0;
    virtual QString passwordChanged() const = 0;
    virtual QString passwordChangeFailed() const = 0;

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
