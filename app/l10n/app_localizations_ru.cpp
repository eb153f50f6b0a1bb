/*
 * Returns the Russian wording for the same account, licence, verification, recovery, profile,
 * cache and support texts as the German and English classes. The Cyrillic text sits directly in
 * the literals, so the file has to be saved and compiled as UTF-8 to display correctly. Callers
 * may ask for texts in any order, since no method keeps or changes state. Two methods take an
 * argument and place it at %1; the rest return the literal as it stands.
 */
#include "l10n/app_localizations_ru.h"

QString AppLocalizationsRu::name() const {
    return QStringLiteral("Имя");
}

// ---- account and profile

QString AppLocalizationsRu::signUpLink() const {
    return QStringLiteral("Зарегистрироваться");
}

QString AppLocalizationsRu::forgotPasswordLink() const {
    return QStringLiteral("Забыли пароль?");
}

QString AppLocalizationsRu::fieldCantBeEmpty() const {
    return QStringLiteral("Поле не может быть пустым!");
}

QString AppLocalizationsRu::usernameLabel() const {
    return QStringLiteral("Имя пользователя");
}

QString AppLocalizationsRu::emailLabel() const {
    return QStringLiteral("Электронная почта");
}

// Names the field only; the rules for its content are worded in signUpPasswordEmpty(),
// signUpPasswordTooShort() and passwordPatternMismatch().
QString AppLocalizationsRu::passwordLabel() const {
    return QStringLiteral("Пароль");
}

QString AppLocalizationsRu::confirmPasswordLabel() const {
    return QStringLiteral("Подтвердите пароль");
}

QString AppLocalizationsRu::signUpLoginEmpty() const {
    return QStringLiteral("Логин не может быть пустым");
}

QString AppLocalizationsRu::signUpLoginTooShort() const {
    return QStringLiteral("Логин не может меньше 3 символов");
}

// The Latin-only rule matters most in this language: a login typed in Cyrillic, such as "иван",
// breaks it, while "ivan_1" fits.
QString AppLocalizationsRu::signUpLoginPattern() const {
    return QStringLiteral("Логин может состоять только из латинских букв, цифр и '._-'");
}

QString AppLocalizationsRu::signUpEmailEmpty() const {
    return QStringLiteral("Почта не может быть пустым");
}

QString AppLocalizationsRu::signUpEmailPattern() const {
    return QStringLiteral("Указанно неверный адрес почты");
}

QString AppLocalizationsRu::signUpPasswordEmpty() const {
    return QStringLiteral("Пароль не может быть пустым");
}

// "Less than 8" leaves 8 itself acceptable: 7 characters match the message, 8 do not.
// newPasswordTooShort() gives the same limit as "not less than 8".
QString AppLocalizationsRu::signUpPasswordTooShort() const {
    return QStringLiteral("Пароль не может быть меньше 8 символов");
}

QString AppLocalizationsRu::passwordPatternMismatch() const {
    return QStringLiteral("Пароль должен содержать латинские символы и цифры");
}

QString AppLocalizationsRu::signUpPasswordsDiffer() const {
    return QStringLiteral("Пароли не совпадают");
}

// The preposition needs a space after it and a noun in the instrumental case. Joined with
// signUpConsentLink() the result is "Согласен с лицензионной политикой."
QString AppLocalizationsRu::signUpConsentPrefix() const {
    return QStringLiteral("Согласен с ");
}

// Already inflected to follow "с", so it is correct after signUpConsentPrefix() but would read
// wrongly as a heading or a standalone link.
QString AppLocalizationsRu::signUpConsentLink() const {
    return QStringLiteral("лицензионной политикой.");
}

QString AppLocalizationsRu::signUpLetters() const {
    return QStringLiteral("Получать информационные письма");
}

// A noun, "registration", where signUpLink() uses the verb; the two are not interchangeable copies
// as they are in English.
QString AppLocalizationsRu::signUpButton() const {
    return QStringLiteral("Регистрация");
}

QString AppLocalizationsRu::licenseLoadFailed() const {
    return QStringLiteral("Не удалось загрузить текст соглашения. Попробуйте переустановить приложение или свяжитесь с поддержкой.");
}

QString AppLocalizationsRu::licenseAccept() const {
    return QStringLiteral("Согласен");
}

QString AppLocalizationsRu::licenseDecline() const {
    return QStringLiteral("Отказываюсь");
}

// States a condition for agreeing and not a mere tip, so it must be dropped or reworded if
// scrolling to the end stops being required.
QString AppLocalizationsRu::licenseScrollHint() const {
    return QStringLiteral("Прокрутите текст до конца, чтобы согласиться");
}

// Asks for two things in order: check the surname, first name and email, then verify by phone.
// verifyInfoReason() supplies the reason, which is that licences are generated from this step.
QString AppLocalizationsRu::verifyInfoFields() const {
    return QStringLiteral("Убедитесь в правильности заполнения фамилии, имени, почты и пройдите верификацию по номеру телефона.");
}

QString AppLocalizationsRu::verifyInfoReason() const {
    return QStringLiteral("Это необходимо для формирования лицензий, которые Вы получаете при использовании аудиоматериалов из приложения.");
}

QString AppLocalizationsRu::verifyPhoneButton() const {
    return QStringLiteral("Верификация телефона");
}

QString AppLocalizationsRu::verifyTypePhone() const {
    return QStringLiteral("Введите номер телефона");
}

// Both patterns hold a 7 and ten further digits; only the leading plus differs. No part of the
// text is substituted, so the user sees the X marks.
QString AppLocalizationsRu::verifyPhoneHint() const {
    return QStringLiteral("Введите телефон в формате +7XXXXXXXXXX, MTC: 7XXXXXXXXXX");
}

QString AppLocalizationsRu::verifyWrongPhone() const {
    return QStringLiteral("Введен неверный номер телефона");
}

QString AppLocalizationsRu::verifyVerify() const {
    return QStringLiteral("Верифицировать");
}

// The digits come either from the end of the caller's number or from a dictated message. For a
// number ending in 4567 the answer in the first case is 4567.
QString AppLocalizationsRu::verifyCodePrompt() const {
    return QStringLiteral("Введите четыре последние цифры номера с которого поступил звонок или четыре цифры, которые будут продиктованы.");
}

QString AppLocalizationsRu::verifyCodeLabel() const {
    return QStringLiteral("Код");
}

QString AppLocalizationsRu::verifyCodeWrong() const {
    return QStringLiteral("Введите 4 цифры");
}

QString AppLocalizationsRu::verifySend() const {
    return QStringLiteral("Отправить");
}

QString AppLocalizationsRu::verifyError() const {
    return QStringLiteral("Произошла ошибка при получении данных");
}

QString AppLocalizationsRu::verifySuccess() const {
    return QStringLiteral("Верификация успешно завершена!");
}

QString AppLocalizationsRu::recoveryEmailLabel() const {
    return QStringLiteral("Введите ваш email");
}

QString AppLocalizationsRu::recoveryCodeLabel() const {
    return QStringLiteral("Введите код");
}

QString AppLocalizationsRu::recoveryPasswordLabel() const {
    return QStringLiteral("Введите пароль");
}

// Identical to confirmPasswordLabel() in Russian, though the German and English texts differ
// between the two, so the methods cannot be merged without changing those languages.
QString AppLocalizationsRu::recoveryConfirmLabel() const {
    return QStringLiteral("Подтвердите пароль");
}

QString AppLocalizationsRu::recoveryFieldEmpty() const {
    return QStringLiteral("Поле не может быть пустым");
}

QString AppLocalizationsRu::recoveryPasswordsDiffer() const {
    return QStringLiteral("Пароли не совпадают!");
}

QString AppLocalizationsRu::recoverySuccess() const {
    return QStringLiteral("Ваш пароль успешно восстановлен!");
}

// Shorter than verifyError() but with the same meaning: getting the data failed. It does not tell
// the user whether the email, the code or the connection was at fault.
QString AppLocalizationsRu::recoveryError() const {
    return QStringLiteral("Ошибка получения данных!");
}

QString AppLocalizationsRu::recoveryConfirm() const {
    return QStringLiteral("Подтвердить");
}

QString AppLocalizationsRu::closeDialog() const {
    return QStringLiteral("Закрыть");
}

QString AppLocalizationsRu::showPassword() const {
    return QStringLiteral("Показать пароль");
}

QString AppLocalizationsRu::hidePassword() const {
    return QStringLiteral("Скрыть пароль");
}

QString AppLocalizationsRu::back() const {
    return QStringLiteral("Назад");
}

QString AppLocalizationsRu::profileLogout() const {
    return QStringLiteral("Выйти");
}

// Written in lower case, so it suits use in place of a user's name and would need a capital at the
// start of a sentence.
QString AppLocalizationsRu::profileNobody() const {
    return QStringLiteral("пользователь");
}

QString AppLocalizationsRu::downloadPathTitle() const {
    return QStringLiteral("Путь к загрузке файлов");
}

QString AppLocalizationsRu::noFolderSelected() const {
    return QStringLiteral("Папка не выбрана!");
}

QString AppLocalizationsRu::changeFolder() const {
    return QStringLiteral("Изменить");
}

QString AppLocalizationsRu::selectFolder() const {
    return QStringLiteral("Выберите папку");
}

QString AppLocalizationsRu::raoDocuments() const {
    return QStringLiteral("Документы РАО");
}

QString AppLocalizationsRu::technicalSupport() const {
    return QStringLiteral("Техническая поддержка");
}

// Meant for the time while clearing runs; cacheClear() is the wording for starting it, and
// cacheFreed() reports the amount afterwards.
QString AppLocalizationsRu::cacheClearing() const {
    return QStringLiteral("Очищаю…");
}

QString AppLocalizationsRu::cacheClear() const {
    return QStringLiteral("Очистить кэш");
}

QString AppLocalizationsRu::cacheEmpty() const {
    return QStringLiteral("Кэш пуст");
}

// The argument lands inside the brackets: "120 МБ" gives "фрагменты (120 МБ)?". It is inserted
// without translation, so its unit has to be in the right language already. The warning after the
// blank line must stay, because a fragment linked into an edit will not open once its file is
// deleted.
QString AppLocalizationsRu::cacheClearQuestion(const QString &arg) const {
    return QStringLiteral("Удалить загруженные треки и вырезанные фрагменты (%1)?\n\nТреки будут скачиваться заново при следующем открытии. Если фрагмент уже добавлен в монтаж как ссылка на файл, он перестанет открываться.").arg(arg);
}

QString AppLocalizationsRu::cancel() const {
    return QStringLiteral("Отмена");
}

QString AppLocalizationsRu::clear() const {
    return QStringLiteral("Очистить");
}

// The impersonal verb form fits any number, so "1 МБ" and "35 МБ" both read correctly without
// plural handling.
QString AppLocalizationsRu::cacheFreed(const QString &arg) const {
    return QStringLiteral("Освобождено %1").arg(arg);
}

QString AppLocalizationsRu::versionUnknown() const {
    return QStringLiteral("неизвестно");
}

QString AppLocalizationsRu::versionCopied() const {
    return QStringLiteral("Версия скопирована");
}

// A contracted form of the phrase in technicalSupport(), useful where the longer text would not
// fit.
QString AppLocalizationsRu::supportTitle() const {
    return QStringLiteral("Техподдержка");
}

QString AppLocalizationsRu::supportMessenger() const {
    return QStringLiteral("Написать в Telegram");
}

QString AppLocalizationsRu::supportChannel() const {
    return QStringLiteral("Написать в MAX");
}

QString AppLocalizationsRu::personalInformation() const {
    return QStringLiteral("Личная информация");
}

QString AppLocalizationsRu::surname() const {
    return QStringLiteral("Фамилия");
}

QString AppLocalizationsRu::profileEmail() const {
    return QStringLiteral("Электронная почта");
}

QString AppLocalizationsRu::phone() const {
    return QStringLiteral("Телефон");
}

QString AppLocalizationsRu::changePassword() const {
    return QStringLiteral("Изменить пароль");
}

QString AppLocalizationsRu::oldPassword() const {
    return QStringLiteral("Старый пароль");
}

QString AppLocalizationsRu::newPassword() const {
    return QStringLiteral("Новый пароль");
}

QString AppLocalizationsRu::repeatPassword() const {
    return QStringLiteral("Повторите пароль");
}

// A noun, while verifyVerify() holds the matching verb for an action.
QString AppLocalizationsRu::verification() const {
    return QStringLiteral("Верификация");
}

QString AppLocalizationsRu::refresh() const {
    return QStringLiteral("Обновить");
}

QString AppLocalizationsRu::fillTheForm() const {
    return QStringLiteral("Пожалуйста, заполните форму");
}

// Must keep the same number as signUpPasswordTooShort(), or the user would be told two different
// minimum lengths.
QString AppLocalizationsRu::newPasswordTooShort() const {
    return QStringLiteral("Пароль должен быть не менее 8 символов");
}

QString AppLocalizationsRu::passwordChanged() const {
    return QStringLiteral("Пароль успешно изменен");
}

// Carries no cause and no advice, so the user learns only that the change did not succeed.
QString AppLocalizationsRu::passwordChangeFailed() const {
    return QStringLiteral("Ошибка при изменении пароля");
}
