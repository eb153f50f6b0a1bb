// The checks of the account forms and the folder texts of the profile page, as tables.

#include "feature/presentation/widgets/user_profile/account_validation.h"
#include "feature/presentation/widgets/user_profile/folder_picker_dialog.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include "test_main.h"

using namespace AccountValidation;

namespace {
// Folds the optional into one string, so a single text column can hold both outcomes: an empty
// optional becomes "ok", a problem stays its own message. This holds as long as no message is
// itself "ok".
QString problemText(const std::optional<QString> &problem) {
    return problem.value_or(QStringLiteral("ok"));
}
} // namespace

// Most checks come in pairs: Qt Test calls the slot ending in _data to fill a table, then runs the
// slot of the same name once per row. QFETCH finds a column by its name, so the variable names in
// a check must match those given to addColumn. The validators pick their text by the current
// language, which is state shared by the whole run.
class TestAccountForms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first check. The tables compare whole Russian messages, so the language
    // must be set before a validator is called.
    void initTestCase() { AppLocalizations::setCurrent(QStringLiteral("ru")); }

    // The length limits show in pairs of rows: nine digits fail and eleven pass, fourteen pass and
    // fifteen fail. The plus is optional and does not count as a digit.
    void phone_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString wrong = QStringLiteral("Введен неверный номер телефона");
        QTest::newRow("nine digits") << "912345678" << wrong;
        QTest::newRow("plus seven and ten digits") << "+79123456789"
                                                   << "ok";
        QTest::newRow("eleven digits from seven") << "79123456789"
                                                  << "ok";
        // Spaces at the ends are forgiven, while the space inside the number a few rows below is
        // an error.
        QTest::newRow("spaces around") << "  +79123456789  "
                                       << "ok";
        QTest::newRow("fourteen digits") << "12345678901234"
                                         << "ok";
        QTest::newRow("fifteen digits") << "123456789012345" << wrong;
        QTest::newRow("space inside") << "+7912 3456789" << wrong;
        QTest::newRow("two pluses") << "++79123456789" << wrong;
        QTest::newRow("letters") << "+7912345678a" << wrong;
        // These are eleven Arabic-Indic digits, as many as in the accepted 79123456789, so length
        // is not the reason for the refusal. QChar::isDigit would accept them; only 0 to 9 may
        // pass.
        QTest::newRow("other script digits") << "٧٩١٢٣٤٥٦٧٨٩" << wrong;
        QTest::newRow("empty") << ""
                               << "Поле не может быть пустым!";
    }
    void phone() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(problemText(phoneProblem(text)), expected);
    }

    // An empty field has its own message, while every other wrong code here gets the same one,
    // whether the length or a character is at fault.
    void code_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString wrong = QStringLiteral("Введите 4 цифры");
        QTest::newRow("four digits") << "1234"
                                     << "ok";
        QTest::newRow("trailing spaces") << "1234   "
                                         << "ok";
        QTest::newRow("three digits") << "123" << wrong;
        QTest::newRow("five digits") << "12345" << wrong;
        // The ends are treated differently: spaces after the code are dropped, a space before it
        // is not. Trimming both sides would turn this row into "ok".
        QTest::newRow("leading space") << " 1234" << wrong;
        QTest::newRow("letter") << "12a4" << wrong;
        QTest::newRow("empty") << ""
                               << "Поле не может быть пустым!";
    }
    void code() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(problemText(codeProblem(text)), expected);
    }

    // Three outcomes are kept apart: empty, too short, and not matching the pattern. Too long has
    // no text of its own and falls under the pattern message.
    void signUpPassword_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString pattern = QStringLiteral("Пароль должен содержать латинские символы и цифры");
        QTest::newRow("eight digits") << "12345678" << pattern;
        QTest::newRow("letters only") << "abcdefgh" << pattern;
        // Eight characters with Latin letters and digits, yet refused: capitals do not count as
        // the letters the pattern asks for.
        QTest::newRow("upper case and digits") << "ABCDEF12" << pattern;
        QTest::newRow("letters and digits") << "abcdef12"
                                            << "ok";
        // The upper limit: a to v is 22 letters, and with two digits makes 24, which passes. The
        // next row adds w and fails at 25.
        QTest::newRow("twenty-four") << "abcdefghijklmnopqrstuv12"
                                     << "ok";
        QTest::newRow("twenty-five") << "abcdefghijklmnopqrstuvw12" << pattern;
        // Has both letters and digits, so the length alone is wrong and the length message must
        // appear.
        QTest::newRow("seven") << "abcde12"
                               << "Пароль не может быть меньше 8 символов";
        QTest::newRow("empty") << ""
                               << "Пароль не может быть пустым";
    }
    void signUpPassword() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(problemText(signUpPasswordProblem(text)), expected);
    }

    void signUpLogin_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // This text speaks only of the allowed characters, but the rows expect it for a wrong
        // first or last character and for more than twenty characters too.
        const QString pattern =
            QStringLiteral("Логин может состоять только из латинских букв, цифр и '._-'");
        QTest::newRow("plain") << "anna"
                               << "ok";
        QTest::newRow("marks inside") << "a.b_c-d"
                                      << "ok";
        // The dot is an allowed character, as "a.b_c-d" shows; it is refused here for standing
        // last.
        QTest::newRow("ends with a mark") << "anna." << pattern;
        QTest::newRow("starts with a digit") << "1anna" << pattern;
        QTest::newRow("at sign") << "@anna" << pattern;
        QTest::newRow("twenty") << "abcdefghijklmnopqrst"
                                << "ok";
        QTest::newRow("twenty-one") << "abcdefghijklmnopqrstu" << pattern;
        QTest::newRow("two characters") << "ab"
                                        << "Логин не может меньше 3 символов";
        QTest::newRow("empty") << ""
                               << "Логин не может быть пустым";
    }
    void signUpLogin() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(problemText(signUpLoginProblem(text)), expected);
    }

    void email_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString wrong = QStringLiteral("Указанно неверный адрес почты");
        QTest::newRow("plain") << "anna@example.org"
                               << "ok";
        QTest::newRow("dots and dashes") << "an.na-b@mail.example.co"
                                         << "ok";
        QTest::newRow("no domain dot") << "anna@example" << wrong;
        // The last part of the domain is limited in length: two and three letters pass above,
        // seven fail here.
        QTest::newRow("long top level") << "anna@example.abcdefg" << wrong;
        QTest::newRow("no at") << "anna.example.org" << wrong;
        QTest::newRow("empty") << ""
                               << "Почта не может быть пустым";
    }
    void email() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(problemText(signUpEmailProblem(text)), expected);
    }

    // The flag chooses the rule. Without it any text that is not empty passes, Cyrillic or a
    // single character; with it the length and pattern of a new password are checked. The length
    // message is worded differently from the sign-up one.
    void profileField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("newPassword");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "Анна" << false << "ok";
        QTest::newRow("empty name") << "" << false << "Пожалуйста, заполните форму";
        QTest::newRow("old password is not checked") << "1" << false << "ok";
        QTest::newRow("short new password")
            << "abc1" << true << "Пароль должен быть не менее 8 символов";
        QTest::newRow("new password of digits")
            << "12345678" << true << "Пароль должен содержать латинские символы и цифры";
        QTest::newRow("good new password") << "second2pass" << true << "ok";
    }
    void profileField() {
        QFETCH(QString, text);
        QFETCH(bool, newPassword);
        QFETCH(QString, expected);
        QCOMPARE(problemText(profileFieldProblem(text, newPassword)), expected);
    }

    // The message is looked up at each call, so a change of language takes effect at once. "1" is
    // too short both as a phone and as a code.
    void otherLanguages() {
        AppLocalizations::setCurrent(QStringLiteral("en"));
        QCOMPARE(problemText(phoneProblem(QStringLiteral("1"))),
                 QStringLiteral("Wrong phone number entered"));
        AppLocalizations::setCurrent(QStringLiteral("de"));
        QCOMPARE(problemText(codeProblem(QStringLiteral("1"))),
                 QStringLiteral("Bitte geben Sie 4 Ziffern ein"));
        // The language outlives this function, so it is put back for the checks that run after it.
        AppLocalizations::setCurrent(QStringLiteral("ru"));
    }

    // The home folder is passed in, so the results do not depend on the machine running the test.
    void folderDisplay_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("under home") << "/home/anna/Music"
                                    << "/home/anna"
                                    << "~/Music";
        // Home ends with a slash here and the path does not, so a plain prefix comparison would
        // miss the match.
        QTest::newRow("home itself") << "/home/anna"
                                     << "/home/anna/"
                                     << "~";
        // The path starts with the text of home but lies outside it. Replacing the bare prefix
        // would give "~2/x"; a match must end at a folder boundary.
        QTest::newRow("sibling with the same start") << "/home/anna2/x"
                                                     << "/home/anna"
                                                     << "/home/anna2/x";
        QTest::newRow("elsewhere") << "/srv/media"
                                   << "/home/anna"
                                   << "/srv/media";
        // An empty home is a prefix of every path, so it needs its own case to leave the path
        // unchanged.
        QTest::newRow("no home") << "/home/anna/Music"
                                 << ""
                                 << "/home/anna/Music";
    }
    void folderDisplay() {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QCOMPARE(ProfileFolders::displayPath(path, home), expected);
    }

    // The order of choice is the current folder, then downloads, then the root. The optional is
    // spelled out in each row because the value must have exactly the type of its column.
    void startFolder_data() {
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<QString>("downloads");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chosen") << std::optional<QString>("/srv/out") << "/home/a/Downloads"
                                << "/srv/out";
        QTest::newRow("unset") << std::optional<QString>() << "/home/a/Downloads"
                               << "/home/a/Downloads";
        QTest::newRow("empty") << std::optional<QString>("") << "/home/a/Downloads"
                               << "/home/a/Downloads";
        // The four letters "null" count as no choice, just like an unset or empty value.
        QTest::newRow("null text") << std::optional<QString>("null") << "/home/a/Downloads"
                                   << "/home/a/Downloads";
        QTest::newRow("nothing at all") << std::optional<QString>() << ""
                                        << "/";
    }
    void startFolder() {
        QFETCH(std::optional<QString>, current);
        QFETCH(QString, downloads);
        QFETCH(QString, expected);
        QCOMPARE(ProfileFolders::startFolder(current, downloads), expected);
    }

    // The picker lists the folders below the start folder only, and names it as the user knows it.
    void pickerListsFoldersBelowTheStart() {
        // The folder is made under HOME so that the caption can shorten it to "~". The temporary
        // folder is removed when dir goes out of scope, after the picker, which is declared later
        // and so destroyed first.
        const QString home = qEnvironmentVariable("HOME");
        QTemporaryDir dir(home + QStringLiteral("/.kv-picker-XXXXXX"));
        QVERIFY(dir.isValid());
        // Only Mixes may show as a row of the start folder: Old lies one level deeper, and
        // note.txt is a file.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Mixes/Old")));
        QFile file(dir.filePath(QStringLiteral("note.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        FolderPickerDialog picker(dir.path(), QStringLiteral("Выберите папку"));
        // With HOME as /home/anna and a folder /home/anna/.kv-picker-abc123, mid() leaves
        // "/.kv-picker-abc123", so the first line ends in "~/.kv-picker-abc123".
        QCOMPARE(picker.rootText(), QStringLiteral("📍 ~") + dir.path().mid(home.size()) +
                                        QStringLiteral("\nВыберите папку"));
        QFileSystemModel *model = picker.model();
        const QModelIndex root = picker.tree()->rootIndex();
        QCOMPARE(model->filePath(root), dir.path());
        // QFileSystemModel reads folders in the background, so the count may still be 0 here. The
        // macro runs the event loop until it becomes 1 or time runs out; index() below needs the
        // row to exist.
        QTRY_COMPARE(model->rowCount(root), 1);
        const QModelIndex mixes = model->index(0, 0, root);
        QCOMPARE(model->fileName(mixes), QStringLiteral("Mixes"));

        // Before anything is picked, the start folder itself is the answer; afterwards it follows
        // the current row of the tree.
        QCOMPARE(picker.selectedPath(), dir.path());
        picker.tree()->setCurrentIndex(mixes);
        QCOMPARE(picker.selectedPath(), dir.filePath(QStringLiteral("Mixes")));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output is included by hand, and it must
// come after the class definition.
KV_TEST_MAIN(TestAccountForms)
#include "tst_account_forms.moc"
