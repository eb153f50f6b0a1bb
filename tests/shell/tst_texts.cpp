#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include "test_main.h"

// The three text sets: every key is written in every language, the texts that exist in one
// language only are the same in all three, and the English and German sets hold no Russian
// text left behind.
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
        QVERIFY(!L10n::allKeys().isEmpty());
        QStringList missing;
        for (const L10n::Key key : L10n::allKeys()) {
            if (!texts.has(key) || texts.text(key).trimmed().isEmpty())
                missing.append(L10n::keyName(key));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(language + QStringLiteral(" lacks: ") +
                                               missing.join(QStringLiteral(", "))));
    }

    void latinSets_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("de") << QStringLiteral("de");
    }

    // Texts that exist in one language only read exactly as the Russian set has them; every
    // other text is translated, so no Russian is left behind in it.
    void latinSets() {
        QFETCH(QString, language);
        static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
        const AppLocalizations &russian = AppLocalizationsDelegate().load(QStringLiteral("ru"));
        const AppLocalizations &texts = AppLocalizationsDelegate().load(language);
        const QSet<L10n::Key> same = L10n::sameInEveryLanguage();
        QVERIFY(same.contains(L10n::raoReportSource));
        QVERIFY(same.contains(L10n::username));
        QStringList differing;
        QStringList leftInRussian;
        for (const L10n::Key key : L10n::allKeys()) {
            if (same.contains(key)) {
                if (texts.text(key) != russian.text(key))
                    differing.append(L10n::keyName(key));
            } else if (texts.text(key).contains(cyrillic)) {
                leftInRussian.append(L10n::keyName(key));
            }
        }
        QVERIFY2(differing.isEmpty(), qPrintable(language + QStringLiteral(" differs from ru in: ") +
                                                  differing.join(QStringLiteral(", "))));
        QVERIFY2(leftInRussian.isEmpty(),
                 qPrintable(language + QStringLiteral(" shows Russian in: ") +
                            leftInRussian.join(QStringLiteral(", "))));
    }

    void textsFollowTheCurrentSet() {
        // German until start-up chooses.
        QCOMPARE(L10n::keyName(L10n::name), QStringLiteral("name"));
        QCOMPARE(l10n(L10n::name), QStringLiteral("Vorname"));
        AppLocalizations::setCurrent(QStringLiteral("ru-RU"));
        QCOMPARE(l10n(L10n::name), QStringLiteral("Имя"));
        AppLocalizations::setCurrent(QStringLiteral("de"));
    }
};

KV_TEST_GUILESS_MAIN(TstTexts)
#include "tst_texts.moc"
