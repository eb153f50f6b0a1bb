/*
 * Returns the German wording for sign-up, licence consent, phone verification, password recovery,
 * profile, cache and support texts. Each method stands alone: it reads no member state and calls
 * no other method here, so the order of calls does not matter. The results are fixed literals,
 * except in cacheClearQuestion() and cacheFreed(), which put the caller's value into the sentence.
 * Limits and formats named in the texts, such as 8 characters or 4 digits, are only words here;
 * the code that checks input has to agree with them.
 */
#include "l10n/app_localizations_de.h"

// Means the first name only, so it pairs with surname(), which returns "Nachname".
QString AppLocalizationsDe::name() const {
    return QStringLiteral("Vorname");
}

// ---- account and profile

QString AppLocalizationsDe::signUpLink() const {
    return QStringLiteral("Melde dich an");
}

QString AppLocalizationsDe::forgotPasswordLink() const {
    return QStringLiteral("Passwort vergessen?");
}

QString AppLocalizationsDe::fieldCantBeEmpty() const {
    return QStringLiteral("Das Feld darf nicht leer sein!");
}

QString AppLocalizationsDe::usernameLabel() const {
    return QStringLiteral("Benutzername");
}

QString AppLocalizationsDe::emailLabel() const {
    return QStringLiteral("E-Mail");
}

QString AppLocalizationsDe::passwordLabel() const {
    return QStringLiteral("Passwort");
}

// The umlaut is stored directly in the source, so the compiler must read this file as UTF-8;
// another encoding would garble the text on screen.
QString AppLocalizationsDe::confirmPasswordLabel() const {
    return QStringLiteral("Passwort bestätigen");
}

QString AppLocalizationsDe::signUpLoginEmpty() const {
    return QStringLiteral("Der Login darf nicht leer sein");
}

// The wording makes 3 the shortest accepted length: "ab" with 2 characters earns this message,
// "abc" does not. The number is part of the sentence, so a changed limit means editing the text in
// every language.
QString AppLocalizationsDe::signUpLoginTooShort() const {
    return QStringLiteral("Der Login darf nicht kürzer als 3 Zeichen sein");
}

// Names the full permitted set: Latin letters, digits, dot, underscore and hyphen. By this rule a
// login with a space in it is refused.
QString AppLocalizationsDe::signUpLoginPattern() const {
    return QStringLiteral("Der Login darf nur lateinische Buchstaben, Ziffern und '._-' enthalten");
}

QString AppLocalizationsDe::signUpEmailEmpty() const {
    return QStringLiteral("Die E-Mail-Adresse darf nicht leer sein");
}

QString AppLocalizationsDe::signUpEmailPattern() const {
    return QStringLiteral("Die E-Mail-Adresse ist ungültig");
}

QString AppLocalizationsDe::signUpPasswordEmpty() const {
    return QStringLiteral("Das Passwort darf nicht leer sein");
}

// Eight characters are enough by this wording and seven are not. newPasswordTooShort() states the
// same minimum in other words, so both have to change together.
QString AppLocalizationsDe::signUpPasswordTooShort() const {
    return QStringLiteral("Das Passwort darf nicht kürzer als 8 Zeichen sein");
}

QString AppLocalizationsDe::passwordPatternMismatch() const {
    return QStringLiteral("Das Passwort muss lateinische Zeichen und Zahlen enthalten");
}

QString AppLocalizationsDe::signUpPasswordsDiffer() const {
    return QStringLiteral("Die Passwörter stimmen nicht überein");
}

// The trailing space separates this text from signUpConsentLink() when the two are shown in a row:
// "Ich akzeptiere die " and "Lizenzrichtlinie." make one sentence. Trimming it would run the words
// together.
QString AppLocalizationsDe::signUpConsentPrefix() const {
    return QStringLiteral("Ich akzeptiere die ");
}

// Carries the full stop that ends the consent sentence. The noun has to agree with the article
// "die" in signUpConsentPrefix(), so the two are translated as a pair.
QString AppLocalizationsDe::signUpConsentLink() const {
    return QStringLiteral("Lizenzrichtlinie.");
}

QString AppLocalizationsDe::signUpLetters() const {
    return QStringLiteral("Newsletter erhalten");
}

QString AppLocalizationsDe::signUpButton() const {
    return QStringLiteral("Registrieren");
}

QString AppLocalizationsDe::licenseLoadFailed() const {
    return QStringLiteral("Der Text der Vereinbarung konnte nicht geladen werden. Installieren Sie die Anwendung neu oder wenden Sie sich an den Support.");
}

QString AppLocalizationsDe::licenseAccept() const {
    return QStringLiteral("Zustimmen");
}

QString AppLocalizationsDe::licenseDecline() const {
    return QStringLiteral("Ablehnen");
}

// Tells the user that agreeing requires reaching the end of the text, so it holds only while the
// accept control really waits for that.
QString AppLocalizationsDe::licenseScrollHint() const {
    return QStringLiteral("Scrollen Sie bis zum Ende des Textes, um zuzustimmen");
}

// Names the same three details that surname(), name() and profileEmail() label, so a renamed label
// needs the same change here.
QString AppLocalizationsDe::verifyInfoFields() const {
    return QStringLiteral("Vergewissern Sie sich, dass Ihr Nachname, Vorname und E-Mail-Adresse korrekt eingegeben sind, und überprüfen Sie sie anhand der Telefonnummer.");
}

QString AppLocalizationsDe::verifyInfoReason() const {
    return QStringLiteral("Dies ist notwendig, um Lizenzen zu generieren, die Sie erhalten, wenn Sie Audiomaterial aus der App verwenden.");
}

QString AppLocalizationsDe::verifyPhoneButton() const {
    return QStringLiteral("Telefonische Überprüfung");
}

QString AppLocalizationsDe::verifyTypePhone() const {
    return QStringLiteral("Gib deine Telefonnummer ein");
}

// Shows two spellings, each a 7 followed by ten more digits, 11 in all; the second leaves out the
// plus sign. The X marks are plain text for the user, not markers that get replaced.
QString AppLocalizationsDe::verifyPhoneHint() const {
    return QStringLiteral("Geben Sie Ihre Telefonnummer im Format +7XXXXXXXXXX ein, MTC: 7XXXXXXXXXX");
}

QString AppLocalizationsDe::verifyWrongPhone() const {
    return QStringLiteral("Falsche Telefonnummer eingegeben");
}

QString AppLocalizationsDe::verifyVerify() const {
    return QStringLiteral("Verifizieren");
}

// Covers two ways of getting the code: reading the last four digits of the calling number, or
// hearing four digits dictated. Either way the input is 4 digits, the length verifyCodeWrong()
// asks for.
QString AppLocalizationsDe::verifyCodePrompt() const {
    return QStringLiteral("Geben Sie die letzten vier Ziffern der Nummer ein, von der der Anruf kam, oder die vier Ziffern, die diktiert werden sollen.");
}

QString AppLocalizationsDe::verifyCodeLabel() const {
    return QStringLiteral("Kode");
}

QString AppLocalizationsDe::verifyCodeWrong() const {
    return QStringLiteral("Bitte geben Sie 4 Ziffern ein");
}

QString AppLocalizationsDe::verifySend() const {
    return QStringLiteral("Einreichen");
}

QString AppLocalizationsDe::verifyError() const {
    return QStringLiteral("Beim Abrufen der Daten ist ein Fehler aufgetreten");
}

QString AppLocalizationsDe::verifySuccess() const {
    return QStringLiteral("Die Überprüfung wurde erfolgreich abgeschlossen!");
}

QString AppLocalizationsDe::recoveryEmailLabel() const {
    return QStringLiteral("Geben Sie Ihre E-Mail-Adresse ein");
}

QString AppLocalizationsDe::recoveryCodeLabel() const {
    return QStringLiteral("Geben Sie den Code ein");
}

QString AppLocalizationsDe::recoveryPasswordLabel() const {
    return QStringLiteral("Geben Sie ein Passwort ein");
}

QString AppLocalizationsDe::recoveryConfirmLabel() const {
    return QStringLiteral("Bestätigen Sie das Passwort");
}

// Same sentence as fieldCantBeEmpty() without the exclamation mark. They are separate literals, so
// editing one leaves the other unchanged.
QString AppLocalizationsDe::recoveryFieldEmpty() const {
    return QStringLiteral("Das Feld darf nicht leer sein");
}

QString AppLocalizationsDe::recoveryPasswordsDiffer() const {
    return QStringLiteral("Die Passwörter stimmen nicht überein!");
}

QString AppLocalizationsDe::recoverySuccess() const {
    return QStringLiteral("Ihr Passwort wurde erfolgreich wiederhergestellt!");
}

QString AppLocalizationsDe::recoveryError() const {
    return QStringLiteral("Fehler beim Abrufen der Daten!");
}

QString AppLocalizationsDe::recoveryConfirm() const {
    return QStringLiteral("Bestätigen");
}

QString AppLocalizationsDe::closeDialog() const {
    return QStringLiteral("Schließen");
}

QString AppLocalizationsDe::showPassword() const {
    return QStringLiteral("Passwort anzeigen");
}

QString AppLocalizationsDe::hidePassword() const {
    return QStringLiteral("Passwort verbergen");
}

QString AppLocalizationsDe::back() const {
    return QStringLiteral("Zurück");
}

QString AppLocalizationsDe::profileLogout() const {
    return QStringLiteral("Abmelden");
}

// Capitalised because German nouns are; the English and Russian texts use lower case here.
QString AppLocalizationsDe::profileNobody() const {
    return QStringLiteral("Benutzer");
}

QString AppLocalizationsDe::downloadPathTitle() const {
    return QStringLiteral("Der Pfad zum Herunterladen von Dateien");
}

QString AppLocalizationsDe::noFolderSelected() const {
    return QStringLiteral("Kein Ordner ausgewählt!");
}

QString AppLocalizationsDe::changeFolder() const {
    return QStringLiteral("Veränderung");
}

QString AppLocalizationsDe::selectFolder() const {
    return QStringLiteral("Wählen Sie einen Ordner");
}

QString AppLocalizationsDe::raoDocuments() const {
    return QStringLiteral("RAO-Dokumente");
}

QString AppLocalizationsDe::technicalSupport() const {
    return QStringLiteral("Technischer Support");
}

// Describes work in progress, while cacheClear() names the action and cacheEmpty() the state with
// nothing left to delete. The ellipsis is a single character, not three dots.
QString AppLocalizationsDe::cacheClearing() const {
    return QStringLiteral("Wird geleert…");
}

QString AppLocalizationsDe::cacheClear() const {
    return QStringLiteral("Cache leeren");
}

QString AppLocalizationsDe::cacheEmpty() const {
    return QStringLiteral("Cache ist leer");
}

// arg() replaces %1 with the caller's text, so "120 MB" gives "löschen (120 MB)?". The value goes
// in as it is and must arrive already formatted; an empty one leaves "()". The two line breaks set
// the question apart from its consequences, which include linked fragments that stop opening.
QString AppLocalizationsDe::cacheClearQuestion(const QString &arg) const {
    return QStringLiteral("Heruntergeladene Titel und ausgeschnittene Fragmente löschen (%1)?\n\nTitel werden beim nächsten Öffnen erneut heruntergeladen. Ein Fragment, das bereits als Dateiverweis in einen Schnitt eingefügt wurde, lässt sich dann nicht mehr öffnen.").arg(arg);
}

QString AppLocalizationsDe::cancel() const {
    return QStringLiteral("Abbrechen");
}

QString AppLocalizationsDe::clear() const {
    return QStringLiteral("Leeren");
}

// The unit has to be part of the argument, because the text adds none: "35 MB" becomes
// "Freigegeben: 35 MB".
QString AppLocalizationsDe::cacheFreed(const QString &arg) const {
    return QStringLiteral("Freigegeben: %1").arg(arg);
}

QString AppLocalizationsDe::versionUnknown() const {
    return QStringLiteral("unbekannt");
}

QString AppLocalizationsDe::versionCopied() const {
    return QStringLiteral("Version kopiert");
}

QString AppLocalizationsDe::supportTitle() const {
    return QStringLiteral("Support");
}

QString AppLocalizationsDe::supportMessenger() const {
    return QStringLiteral("Auf Telegram schreiben");
}

QString AppLocalizationsDe::supportChannel() const {
    return QStringLiteral("Auf MAX schreiben");
}

QString AppLocalizationsDe::personalInformation() const {
    return QStringLiteral("Personenbezogene Daten");
}

QString AppLocalizationsDe::surname() const {
    return QStringLiteral("Nachname");
}

// Returns the same word as emailLabel(), but from its own literal, so a change to one does not
// reach the other.
QString AppLocalizationsDe::profileEmail() const {
    return QStringLiteral("E-Mail");
}

QString AppLocalizationsDe::phone() const {
    return QStringLiteral("Telefon");
}

QString AppLocalizationsDe::changePassword() const {
    return QStringLiteral("Passwort bearbeiten");
}

QString AppLocalizationsDe::oldPassword() const {
    return QStringLiteral("Altes Passwort");
}

QString AppLocalizationsDe::newPassword() const {
    return QStringLiteral("Neues Passwort");
}

QString AppLocalizationsDe::repeatPassword() const {
    return QStringLiteral("Passwort wiederholen");
}

QString AppLocalizationsDe::verification() const {
    return QStringLiteral("Überprüfung");
}

QString AppLocalizationsDe::refresh() const {
    return QStringLiteral("Aktualisieren");
}

QString AppLocalizationsDe::fillTheForm() const {
    return QStringLiteral("Bitte füllen Sie das Formular aus");
}

// Puts the limit as "at least 8", where signUpPasswordTooShort() says "not shorter than 8"; both
// describe the same boundary.
QString AppLocalizationsDe::newPasswordTooShort() const {
    return QStringLiteral("Das Passwort muss mindestens 8 Zeichen lang sein");
}

QString AppLocalizationsDe::passwordChanged() const {
    return QStringLiteral("Passwort erfolgreich geändert");
}

// Reports only that the change failed and gives no cause, so a reason known to the caller needs a
// text of its own.
QString AppLocalizationsDe::passwordChangeFailed() const {
    return QStringLiteral("Beim Ändern des Passworts ist ein Fehler aufgetreten");
}
