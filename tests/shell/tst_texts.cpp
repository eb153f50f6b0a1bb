#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QTest>

// The three text sets: every key is written in every language, and the English and German
// sets hold no Russian text left behind.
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

    void latinSetsHoldNoCyrillic_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("de") << QStringLiteral("de");
    }

    void latinSetsHoldNoCyrillic() {
        QFETCH(QString, language);
        static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
        const AppLocalizations &texts = AppLocalizationsDelegate().load(language);
        QStringList russian;
        for (const L10n::Key key : L10n::allKeys()) {
            if (texts.text(key).contains(cyrillic))
                russian.append(L10n::keyName(key));
        }
        QVERIFY2(russian.isEmpty(), qPrintable(language + QStringLiteral(" shows Russian in: ") +
                                               russian.join(QStringLiteral(", "))));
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

QTEST_GUILESS_MAIN(TstTexts)
#include "tst_texts.moc"
