/*
 * Runs through the localization keys for one language at a time and collects the failing ones, so
 * a single failure message names them together. The _data functions add a row per supported
 * language, which keeps a gap in one set from hiding gaps in another. The remaining tests feed
 * fixed samples to the foreign-word check that the language test relies on, and switch the shared
 * current set that l10n() reads.
 */
#include "l10n/app_localizations.h"
#include "l10n/language_check.h"

#include <QTest>
#include "test_main.h"

// The three text sets: every key is written in every language, and in that language.
class TstTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyKeyHasATextInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const QString &language : AppLocalizationsDelegate::supportedLanguages())
            QTest::newRow(qPrintable(language)) << language;
    }

    void everyKeyHasATextInEveryLanguage() {
        QFETCH(QString, language);
        const AppLocalizations &texts = AppLocalizationsDelegate().load(language);
        // With no keys the loop below would run zero times and the test would pass, so an empty
        // list has to fail here first.
        QVERIFY(!L10n::allKeys().isEmpty());
        QStringList missing;
        for (const L10n::Key key : L10n::allKeys()) {
            // The text is trimmed so that one made of spaces alone counts as missing. has() comes
            // first, so text() is asked only for keys the set contains.
            if (!texts.has(key) || texts.text(key).trimmed().isEmpty())
                missing.append(L10n::keyName(key));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(language + QStringLiteral(" lacks: ") +
                                               missing.join(QStringLiteral(", "))));
    }

    void everyTextIsInItsOwnLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const QString &language : AppLocalizationsDelegate::supportedLanguages())
            QTest::newRow(qPrintable(language)) << language;
    }

    // No text reads in another language: no Russian in the English and German sets, no Latin
    // words beyond names and units in the Russian set, no English words in the German set.
    void everyTextIsInItsOwnLanguage() {
        QFETCH(QString, language);
        const AppLocalizations &texts = AppLocalizationsDelegate().load(language);
        QStringList wrong;
        for (const L10n::Key key : L10n::allKeys()) {
            const QStringList words = language_check::foreignWords(language, texts.text(key));
            if (!words.isEmpty())
                wrong << L10n::keyName(key) + QStringLiteral(": ") + words.join(u' ');
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(language + QStringLiteral(" has ") +
                                             wrong.join(QStringLiteral("; "))));
    }

    // The checker itself: each of these must be caught, or the screen test proves nothing.
    void foreignWordsAreCaught_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("russian in english") << "en" << QStringLiteral("Ссылка") << true;
        QTest::newRow("russian in german") << "de" << QStringLiteral("ещё 2") << true;
        QTest::newRow("english label in russian") << "ru" << QStringLiteral("Username") << true;
        QTest::newRow("toolkit column in german") << "de" << QStringLiteral("Type") << true;
        QTest::newRow("system reason in german")
            << "de" << QStringLiteral("Datei: Permission denied") << true;
        QTest::newRow("product name in russian") << "ru" << QStringLiteral("Написать в Telegram")
                                                 << false;
        QTest::newRow("units in russian") << "ru" << QStringLiteral("135 bpm, OK") << false;
        QTest::newRow("shared word in german") << "de" << QStringLiteral("Info") << false;
        QTest::newRow("catalogue data") << "ru" << QStringLiteral("Battle Epic, 5:18") << false;
    }

    void foreignWordsAreCaught() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(bool, foreign);
        // Catalogue words the checker has to accept in whichever language is tested. The same set
        // is passed for every row, though only the "catalogue data" sample contains it.
        const QSet<QString> data{QStringLiteral("Battle Epic")};
        QCOMPARE(!language_check::foreignWords(language, text, data).isEmpty(), foreign);
    }

    // The first two checks read the set in force before setCurrent is called, so they hold only
    // while no earlier test in this class switches it.
    void textsFollowTheCurrentSet() {
        // German until start-up chooses.
        QCOMPARE(L10n::keyName(L10n::name), QStringLiteral("name"));
        QCOMPARE(l10n(L10n::name), QStringLiteral("Vorname"));
        // A tag with a region is enough to select the Russian set: "ru-RU" makes the same key read
        // "Имя" instead of "Vorname".
        AppLocalizations::setCurrent(QStringLiteral("ru-RU"));
        QCOMPARE(l10n(L10n::name), QStringLiteral("Имя"));
        // The current set outlives this test, so German is put back for whatever runs next.
        AppLocalizations::setCurrent(QStringLiteral("de"));
    }
};

KV_TEST_GUILESS_MAIN(TstTexts)
#include "tst_texts.moc"
