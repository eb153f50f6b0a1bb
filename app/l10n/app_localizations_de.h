#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsDe : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("de"); }
    QString name() const override;

    // Account and profile.
    QString signUpLink() const override;
    QString forgotPasswordLink() const override;
    QString fieldCantBeEmpty() const override;
    QString usernameLabel() const override;
    QString emailLabel() const override;
    QString passwordLabel() const override;
    QString confirmPasswordLabel() const override;
    QString signUpLoginEmpty() const override;
    QString signUpLoginTooShort() const override;
    QString signUpLoginPattern() const override;
    QString signUpEmailEmpty() const override;
    QString signUpEmailPattern() const override;
    QString signUpPasswordEmpty() const override;
    QString signUpPasswordTooShort() const override;
    QString passwordPatternMismatch() const override;
    QString signUpPasswordsDiffer() const override;
    QString signUpConsentPrefix() const override;
    QString signUpConsentLink() const override;
    QString signUpLetters() const override;
    QString signUpButton() const override;
    QString licenseLoadFailed() const override;
    QString licenseAccept() const override;
    QString licenseDecline() const override;
    QString licenseScrollHint() const override;
    QString verifyInfoFields() const override;
    QString verifyInfoReason() const override;
    QString verifyPhoneButton() const override;
    QString verifyTypePhone() const override;
    QString verifyPhoneHint() const override;
    QString verifyWrongPhone() const override;
    QString verifyVerify() const override;
    QString verifyCodePrompt() const override;
    QString verifyCodeLabel() const override;
    QString verifyCodeWrong() const override;
    QString verifySend() const override;
    QString verifyError() const override;
    QString verifySuccess() const override;
    QString recoveryEmailLabel() const override;
    QString recoveryCodeLabel() const override;
    QString recoveryPasswordLabel() const override;
    QString recoveryConfirmLabel() const override;
    QString recoveryFieldEmpty() const override;
    QString recoveryPasswordsDiffer() const override;
    QString recoverySuccess() const override;
    QString recoveryError() const override;
    QString recoveryConfirm() const override;
    QString closeDialog() const override;
    QString showPassword() const override;
    QString hidePassword() const override;
    QString back() const override;
    QString profileLogout() const override;
    QString profileNobody() const override;
    QString downloadPathTitle() const override;
    QString noFolderSelected() const override;
    QString changeFolder() const override;
    QString selectFolder() const override;
    QString raoDocuments() const override;
    QString technicalSupport() const override;
    QString cacheClearing() const override;
    QString cacheClear() const override;
    QString cacheEmpty() const override;
    QString cacheClearQuestion(const QString &arg) const override;
    QString cancel() const override;
    QString clear() const override;
    QString cacheFreed(const QString &arg) const override;
    QString versionUnknown() const override;
    QString versionCopied() const override;
    QString supportTitle() const override;
    QString supportMessenger() const override;
    QString supportChannel() const override;
    QString personalInformation() const override;
    QString surname() const override;
    QString profileEmail() const override;
    QString phone() const override;
    QString changePassword() const override;
    QString oldPassword() const override;
    QString newPassword() const override;
    QString repeatPassword() const override;
    QString verification() const override;
    QString refresh() const override;
    QString fillTheForm() const override;
    QString newPasswordTooShort() const override;
    QString passwordChanged() const override;
    QString passwordChangeFailed() const override;
};
