/*
 * Returns the English wording for account, licence, phone verification, password recovery,
 * profile, cache and support texts. QStringLiteral builds the string data at compile time, so the
 * fixed texts are returned without converting or allocating anything at run time. Only
 * cacheClearQuestion() and cacheFreed() build a new string, because they replace %1 with their
 * argument. Several texts belong together, such as the consent prefix and link or the messages
 * that repeat a limit, and have to be edited as a group.
 */
#include "l10n/app_localizations_en.h"

// Stands beside surname(), so it is read as the first name; verifyInfoFields() calls the same
// detail "first name".
QString AppLocalizationsEn::name() const {
    return QStringLiteral("Name");
}

// ---- account and profile

QString AppLocalizationsEn::signUpLink() const {
    return QStringLiteral("Sign up");
}

QString AppLocalizationsEn::forgotPasswordLink() const {
    return QStringLiteral("Forgot password ?");
}

QString AppLocalizationsEn::fieldCantBeEmpty() const {
    return QStringLiteral("The field can't be empty!");
}

QString AppLocalizationsEn::usernameLabel() const {
    return QStringLiteral("Username");
}

QString AppLocalizationsEn::emailLabel() const {
    return QStringLiteral("Email");
}

QString AppLocalizationsEn::passwordLabel() const {
    return QStringLiteral("Password");
}

QString AppLocalizationsEn::confirmPasswordLabel() const {
    return QStringLiteral("Confirm password");
}

QString AppLocalizationsEn::signUpLoginEmpty() const {
    return QStringLiteral("The login can't be empty");
}

// A login of exactly 3 characters satisfies this sentence; 2 is the longest length it rejects.
QString AppLocalizationsEn::signUpLoginTooShort() const {
    return QStringLiteral("The login can't be shorter than 3 characters");
}

// The single quotes only frame the three punctuation characters and are not permitted themselves.
// "jo.doe-1" fits the rule, while "jo doe" breaks it because of the space.
QString AppLocalizationsEn::signUpLoginPattern() const {
    return QStringLiteral("The login may only contain Latin letters, digits and '._-'");
}

QString AppLocalizationsEn::signUpEmailEmpty() const {
    return QStringLiteral("The email can't be empty");
}

// Speaks of an address that was entered in the wrong form, while signUpEmailEmpty() covers a blank
// field. A blank field would fail a format check too, so testing for empty first gives the more
// exact message.
QString AppLocalizationsEn::signUpEmailPattern() const {
    return QStringLiteral("The email address is not valid");
}

QString AppLocalizationsEn::signUpPasswordEmpty() const {
    return QStringLiteral("The password can't be empty");
}

QString AppLocalizationsEn::signUpPasswordTooShort() const {
    return QStringLiteral("The password can't be shorter than 8 characters");
}

// Asks for both kinds of character: "abcdefgh" has letters but no number, "abcdefg1" has both.
// Length is a separate matter with its own message in signUpPasswordTooShort().
QString AppLocalizationsEn::passwordPatternMismatch() const {
    return QStringLiteral("The password must contain Latin characters and numbers");
}

QString AppLocalizationsEn::signUpPasswordsDiffer() const {
    return QStringLiteral("Passwords do not match");
}

QString AppLocalizationsEn::signUpConsentPrefix() const {
    return QStringLiteral("I agree to the ");
}

// Starts in lower case and ends with a full stop because it finishes the sentence begun by
// signUpConsentPrefix().
QString AppLocalizationsEn::signUpConsentLink() const {
    return QStringLiteral("licence policy.");
}

QString AppLocalizationsEn::signUpLetters() const {
    return QStringLiteral("Receive newsletters");
}

QString AppLocalizationsEn::signUpButton() const {
    return QStringLiteral("Sign up");
}

// The advice to reinstall fits an agreement text that is installed with the application; for a
// text fetched from elsewhere the sentence would need other advice.
QString AppLocalizationsEn::licenseLoadFailed() const {
    return QStringLiteral("The agreement text could not be loaded. Try reinstalling the application or contact support.");
}

// Worded in the first person like licenseDecline(), so the two answers read as a matching pair.
QString AppLocalizationsEn::licenseAccept() const {
    return QStringLiteral("I agree");
}

QString AppLocalizationsEn::licenseDecline() const {
    return QStringLiteral("I decline");
}

QString AppLocalizationsEn::licenseScrollHint() const {
    return QStringLiteral("Scroll to the end of the text to agree");
}

QString AppLocalizationsEn::verifyInfoFields() const {
    return QStringLiteral("Make sure that your last name, first name, email address are filled in correctly and verify by phone number.");
}

QString AppLocalizationsEn::verifyInfoReason() const {
    return QStringLiteral("This is necessary to generate licenses that you get when using audio materials from the app.");
}

QString AppLocalizationsEn::verifyPhoneButton() const {
    return QStringLiteral("Phone verification");
}

QString AppLocalizationsEn::verifyTypePhone() const {
    return QStringLiteral("Type phone number");
}

// Ten X marks follow the 7 in both forms, so a full number has 11 digits with or without the plus.
// Input checks have to accept both forms for this hint to hold.
QString AppLocalizationsEn::verifyPhoneHint() const {
    return QStringLiteral("Enter your phone number in the format +7XXXXXXXXXX, MTC: 7XXXXXXXXXX");
}

QString AppLocalizationsEn::verifyWrongPhone() const {
    return QStringLiteral("Wrong phone number entered");
}

QString AppLocalizationsEn::verifyVerify() const {
    return QStringLiteral("Verify");
}

// The same four-digit answer serves a call whose number must be read and a call that dictates the
// code, so one input field is enough for both.
QString AppLocalizationsEn::verifyCodePrompt() const {
    return QStringLiteral("Enter the last four digits of the number from which the call came or the four digits that will be dictated.");
}

QString AppLocalizationsEn::verifyCodeLabel() const {
    return QStringLiteral("Code");
}

// Repeats the length given in verifyCodePrompt(); if the code length changes, both texts change.
QString AppLocalizationsEn::verifyCodeWrong() const {
    return QStringLiteral("Please enter 4 digits");
}

QString AppLocalizationsEn::verifySend() const {
    return QStringLiteral("Send in");
}

// Concerns a failed request for data, not a mistyped code, for which verifyCodeWrong() has the
// wording.
QString AppLocalizationsEn::verifyError() const {
    return QStringLiteral("An error occurred while retrieving data");
}

QString AppLocalizationsEn::verifySuccess() const {
    return QStringLiteral("Verification has been successfully completed!");
}

QString AppLocalizationsEn::recoveryEmailLabel() const {
    return QStringLiteral("Enter your email");
}

QString AppLocalizationsEn::recoveryCodeLabel() const {
    return QStringLiteral("Enter the code");
}

QString AppLocalizationsEn::recoveryPasswordLabel() const {
    return QStringLiteral("Enter a password");
}

QString AppLocalizationsEn::recoveryConfirmLabel() const {
    return QStringLiteral("Confirm the password");
}

QString AppLocalizationsEn::recoveryFieldEmpty() const {
    return QStringLiteral("The field can't be empty");
}

// Differs from signUpPasswordsDiffer() only by the exclamation mark, so a search for one exact
// text will not find the other.
QString AppLocalizationsEn::recoveryPasswordsDiffer() const {
    return QStringLiteral("Passwords do not match!");
}

QString AppLocalizationsEn::recoverySuccess() const {
    return QStringLiteral("Your password has been recovered!");
}

QString AppLocalizationsEn::recoveryError() const {
    return QStringLiteral("Error retrieving data!");
}

QString AppLocalizationsEn::recoveryConfirm() const {
    return QStringLiteral("Confirm");
}

QString AppLocalizationsEn::closeDialog() const {
    return QStringLiteral("Close");
}

// Names what the control will do, not the present state, so it fits while the password is hidden;
// hidePassword() fits while it is visible.
QString AppLocalizationsEn::showPassword() const {
    return QStringLiteral("Show password");
}

QString AppLocalizationsEn::hidePassword() const {
    return QStringLiteral("Hide password");
}

QString AppLocalizationsEn::back() const {
    return QStringLiteral("Back");
}

QString AppLocalizationsEn::profileLogout() const {
    return QStringLiteral("Logout");
}

QString AppLocalizationsEn::profileNobody() const {
    return QStringLiteral("user");
}

QString AppLocalizationsEn::downloadPathTitle() const {
    return QStringLiteral("The path to download files");
}

QString AppLocalizationsEn::noFolderSelected() const {
    return QStringLiteral("No folder selected!");
}

QString AppLocalizationsEn::changeFolder() const {
    return QStringLiteral("Edit");
}

QString AppLocalizationsEn::selectFolder() const {
    return QStringLiteral("Select folder");
}

QString AppLocalizationsEn::raoDocuments() const {
    return QStringLiteral("RAO Documents");
}

QString AppLocalizationsEn::technicalSupport() const {
    return QStringLiteral("Technical Support");
}

QString AppLocalizationsEn::cacheClearing() const {
    return QStringLiteral("Clearing…");
}

QString AppLocalizationsEn::cacheClear() const {
    return QStringLiteral("Clear cache");
}

QString AppLocalizationsEn::cacheEmpty() const {
    return QStringLiteral("Cache is empty");
}

// Only %1 is replaced, so "(%1)" becomes "(120 MB)" for the argument "120 MB". A translation that
// drops the marker loses the value, and Qt prints a run-time warning. The second paragraph tells
// the user what deletion costs: tracks can be fetched again, but an edit that links to a cut
// fragment loses its file.
QString AppLocalizationsEn::cacheClearQuestion(const QString &arg) const {
    return QStringLiteral("Delete the downloaded tracks and cut fragments (%1)?\n\nTracks will be downloaded again the next time they are opened. A fragment already linked into an edit as a file will no longer open.").arg(arg);
}

QString AppLocalizationsEn::cancel() const {
    return QStringLiteral("Cancel");
}

QString AppLocalizationsEn::clear() const {
    return QStringLiteral("Clear");
}

// Expects a ready-made amount with its unit: "35 MB" gives "Freed 35 MB", while an empty argument
// leaves "Freed " with nothing after it.
QString AppLocalizationsEn::cacheFreed(const QString &arg) const {
    return QStringLiteral("Freed %1").arg(arg);
}

QString AppLocalizationsEn::versionUnknown() const {
    return QStringLiteral("unknown");
}

QString AppLocalizationsEn::versionCopied() const {
    return QStringLiteral("Version copied");
}

QString AppLocalizationsEn::supportTitle() const {
    return QStringLiteral("Support");
}

QString AppLocalizationsEn::supportMessenger() const {
    return QStringLiteral("Write to us on Telegram");
}

QString AppLocalizationsEn::supportChannel() const {
    return QStringLiteral("Write to us on MAX");
}

QString AppLocalizationsEn::personalInformation() const {
    return QStringLiteral("Personal information");
}

QString AppLocalizationsEn::surname() const {
    return QStringLiteral("Surname");
}

QString AppLocalizationsEn::profileEmail() const {
    return QStringLiteral("Email");
}

QString AppLocalizationsEn::phone() const {
    return QStringLiteral("Phone");
}

QString AppLocalizationsEn::changePassword() const {
    return QStringLiteral("Change Password");
}

QString AppLocalizationsEn::oldPassword() const {
    return QStringLiteral("Old Password");
}

QString AppLocalizationsEn::newPassword() const {
    return QStringLiteral("New password");
}

// Asks for the new password a second time, so it belongs after newPassword() and not after
// oldPassword().
QString AppLocalizationsEn::repeatPassword() const {
    return QStringLiteral("Repeat password");
}

QString AppLocalizationsEn::verification() const {
    return QStringLiteral("Verification");
}

QString AppLocalizationsEn::refresh() const {
    return QStringLiteral("Refresh");
}

QString AppLocalizationsEn::fillTheForm() const {
    return QStringLiteral("Please complete filling out your");
}

// Seven characters fall short and eight are enough, the same boundary as in
// signUpPasswordTooShort().
QString AppLocalizationsEn::newPasswordTooShort() const {
    return QStringLiteral("The password must be at least 8 characters");
}

QString AppLocalizationsEn::passwordChanged() const {
    return QStringLiteral("Password successfully changed");
}

QString AppLocalizationsEn::passwordChangeFailed() const {
    return QStringLiteral("An error occurred while changing the password");
}
