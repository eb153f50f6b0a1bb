#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

// The checks of the account forms (sign-up, phone verification, password change) and the texts
// they show, in the interface language. Each check answers the first problem of a text, or
// nothing when it may be sent.
namespace AccountValidation {

// 1 to 20 characters: a Latin letter first, then Latin letters, digits, ".", "_" or "-",
// ending in a letter or digit.
const QRegularExpression &signUpLoginPattern();
// 8 to 24 characters with at least one digit and one lower-case Latin letter.
const QRegularExpression &passwordPattern();
const QRegularExpression &emailPattern();
// Optional spaces, an optional "+", 10 to 14 digits, optional spaces.
const QRegularExpression &phonePattern();
// Four digits, optionally followed by spaces.
const QRegularExpression &codePattern();

std::optional<QString> signUpLoginProblem(const QString &text);
std::optional<QString> signUpEmailProblem(const QString &text);
std::optional<QString> signUpPasswordProblem(const QString &text);
std::optional<QString> confirmationProblem(const QString &password, const QString &confirmation);
std::optional<QString> phoneProblem(const QString &text);
std::optional<QString> codeProblem(const QString &text);
// A profile field; the new password is held to the password rule as well.
std::optional<QString> profileFieldProblem(const QString &text, bool isNewPassword);

// ":" separates the parts of the account requests, so the fields that end up there drop it.
QString withoutColons(QString text);

} // namespace AccountValidation
