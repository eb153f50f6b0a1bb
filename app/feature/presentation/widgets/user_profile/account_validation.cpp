/*
 * Checks the text of the account forms against anchored patterns and answers with the message to
 * show, or nullopt when there is no problem. Each pattern is compiled at its first use and then
 * shared by reference. The checks run from the general to the specific, empty, then too short,
 * then the pattern, so the order of the tests decides which message the user sees.
 */
#include "feature/presentation/widgets/user_profile/account_validation.h"

#include "l10n/app_localizations.h"

namespace AccountValidation {

// The lookahead tests the last character and the rest the first one and the length: "ann.b1"
// matches, "ann_" and "1ann" do not.
const QRegularExpression &signUpLoginPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.*[A-Za-z0-9]$)[A-Za-z][A-Za-z\\d._-]{0,19}$"));
    return pattern;
}

const QRegularExpression &passwordPattern() {
    static const QRegularExpression pattern(QStringLiteral("^(?=.*[0-9])(?=.*[a-z]).{8,24}$"));
    return pattern;
}

const QRegularExpression &emailPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[\\w\\-\\.]+@([\\w-]+\\.)+[\\w-]{2,6}$"));
    return pattern;
}

const QRegularExpression &phonePattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\+?\\d{10,14}\\s*$"));
    return pattern;
}

const QRegularExpression &codePattern() {
    static const QRegularExpression pattern(QStringLiteral("^(\\d){4}(\\s*)?$"));
    return pattern;
}

namespace {
// hasMatch is also true for a match inside the text, so whole-text checking rests on the ^ and $
// in the patterns.
bool matches(const QRegularExpression &pattern, const QString &text) {
    return pattern.match(text).hasMatch();
}
} // namespace

std::optional<QString> signUpLoginProblem(const QString &text) {
    if (text.isEmpty())
        return l10n(L10n::signUpLoginEmpty);
    // The minimum of three is enforced here alone; the pattern itself accepts "ab".
    if (text.size() < 3)
        return l10n(L10n::signUpLoginTooShort);
    if (!matches(signUpLoginPattern(), text))
        return l10n(L10n::signUpLoginPattern);
    return std::nullopt;
}

std::optional<QString> signUpEmailProblem(const QString &text) {
    if (text.isEmpty())
        return l10n(L10n::signUpEmailEmpty);
    if (!matches(emailPattern(), text))
        return l10n(L10n::signUpEmailPattern);
    return std::nullopt;
}

std::optional<QString> signUpPasswordProblem(const QString &text) {
    if (text.isEmpty())
        return l10n(L10n::signUpPasswordEmpty);
    if (text.size() < 8)
        return l10n(L10n::signUpPasswordTooShort);
    // What is left for this message is a missing digit or lower-case letter, or more than 24
    // characters.
    if (!matches(passwordPattern(), text))
        return l10n(L10n::signUpPasswordPattern);
    return std::nullopt;
}

// Two empty texts count as equal; an empty password is caught by signUpPasswordProblem.
std::optional<QString> confirmationProblem(const QString &password, const QString &confirmation) {
    if (password != confirmation)
        return l10n(L10n::signUpPasswordsDiffer);
    return std::nullopt;
}

std::optional<QString> phoneProblem(const QString &text) {
    if (text.isEmpty())
        return l10n(L10n::fieldEmpty);
    if (!matches(phonePattern(), text))
        return l10n(L10n::verifyWrongPhone);
    return std::nullopt;
}

std::optional<QString> codeProblem(const QString &text) {
    if (text.isEmpty())
        return l10n(L10n::fieldEmpty);
    if (!matches(codePattern(), text))
        return l10n(L10n::verifyCodeWrong);
    return std::nullopt;
}

std::optional<QString> profileFieldProblem(const QString &text, bool isNewPassword) {
    if (text.isEmpty())
        return l10n(L10n::fillTheForm);
    // Other fields, the current password among them, need only be filled in.
    if (!isNewPassword)
        return std::nullopt;
    if (text.size() < 8)
        return l10n(L10n::newPasswordTooShort);
    if (!matches(passwordPattern(), text))
        return l10n(L10n::passwordPatternMismatch);
    return std::nullopt;
}

// Works on its own copy, so the caller's string stays as it was: "a:b::c" returns "abc".
QString withoutColons(QString text) {
    return text.remove(QLatin1Char(':'));
}

} // namespace AccountValidation
