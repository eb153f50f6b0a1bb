// The pure maths of the browsing grids and the left panels: card placement, entry-title
// shortening and card-title casing.

#include "feature/presentation/widgets/collection/entry_title.h"
#include "feature/presentation/widgets/tags/card_grid_geometry.h"
#include "services/capitalize.h"

#include <QtTest>
#include "test_main.h"

// Checks three calculations against fixed tables: where cards go in a grid, how a title is cut for
// a narrow panel, and how a title is cased. Qt Test pairs each slot with the one of the same name
// ending in _data, which fills the table, and runs the check once per row. QFETCH looks columns up
// by name and type, so both slots of a pair must change together.
class TstPanelGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridGeometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::addColumn<int>("contentHeight");

        // usable = width - 40; columns = ceil((usable + 15) / 285); card = (usable - 15 (c-1)) / c.
        QTest::newRow("exactly one max card") << 310 << 1 << 1 << 270.0 << 227;
        QTest::newRow("one pixel more needs two columns") << 311 << 2 << 2 << 128.0 << 129;
        // One column of three rows: 3 * 160 * 9 / 13 + 2 * 15 + 40 = 402.3, so the expected 403
        // shows that the height is rounded up.
        QTest::newRow("narrow window stretches one card") << 200 << 3 << 1 << 160.0 << 403;
        QTest::newRow("four columns of a wide area") << 1000 << 8 << 4 << 228.75 << 372;
        QTest::newRow("1066 wide, 10 cards") << 1066 << 10 << 4 << 245.25 << 580;
        QTest::newRow("no cards") << 1000 << 0 << 0 << 0.0 << 0;
        // The usable width is 0, for which the formula alone would still give one column; the
        // expected result is no columns, as for an empty list.
        QTest::newRow("no room inside the margins") << 40 << 3 << 0 << 0.0 << 0;
    }

    void gridGeometry()
    {
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        QFETCH(int, contentHeight);

        const CardGridGeometry g = CardGridGeometry::compute(width, count);
        QCOMPARE(g.columns, columns);
        QCOMPARE(g.cardWidth, cardWidth);
        QCOMPARE(g.contentHeight, contentHeight);
        if (columns == 0) {
            QVERIFY(g.cards.isEmpty());
            return;
        }
        QCOMPARE(g.cards.size(), count);
        QVERIFY(g.cardWidth <= CardGridGeometry::kMaxCardWidth);
        QCOMPARE(g.cardHeight, g.cardWidth * 9 / 13);
        QCOMPARE(g.cards.first().topLeft(), QPoint(20, 20));
        for (int i = 0; i < g.cards.size(); ++i) {
            const QRect &card = g.cards[i];
            // QRect::right() is the last pixel inside the rectangle, so a card flush with the
            // margin ends at width - 21. One pixel more is allowed for rounding.
            QVERIFY2(card.right() < width - 20 + 1, qPrintable(QString::number(i)));
            if (i % columns != 0) {
                const int gap = card.left() - g.cards[i - 1].right() - 1;
                // Card sizes can be fractional, such as 228.75, while QRect holds whole pixels, so
                // a 15 pixel gap may come out one pixel off.
                QVERIFY2(gap >= 14 && gap <= 16, qPrintable(QString::number(gap)));
            }
            if (i >= columns) {
                const int gap = card.top() - g.cards[i - columns].bottom() - 1;
                QVERIFY2(gap >= 14 && gap <= 16, qPrintable(QString::number(gap)));
            }
        }
    }

    void entryTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<QString>("shown");

        QTest::newRow("15 characters, narrow") << "abcdefghijklmno" << 250 << "abcdefghijklmno";
        QTest::newRow("16 characters, narrow") << "abcdefghijklmnop" << 250 << "abcdefghijklmno...";
        // The limit is inclusive: 300 still cuts the title, 301 shows it whole.
        QTest::newRow("16 characters, exactly 300") << "abcdefghijklmnop" << 300
                                                     << "abcdefghijklmno...";
        QTest::newRow("16 characters, 301 wide") << "abcdefghijklmnop" << 301 << "abcdefghijklmnop";
        // The cut counts characters, not UTF-8 bytes: 15 of the 19 letters stay.
        QTest::newRow("cyrillic, narrow") << "Электроакустическая" << 200 << "Электроакустиче...";
        QTest::newRow("empty") << "" << 100 << "";
    }

    void entryTitle()
    {
        QFETCH(QString, title);
        QFETCH(int, panelWidth);
        QFETCH(QString, shown);
        QCOMPARE(EntryTitle::shorten(title, panelWidth), shown);
    }

    void capitalizeTitles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper") << "ROCK" << "Rock";
        QTest::newRow("one letter") << "a" << "A";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("cyrillic") << "эМБИЕНТ" << "Эмбиент";
        // Only the first letter of the whole text is raised, not that of each word.
        QTest::newRow("words") << "hip HOP" << "Hip hop";
    }

    void capitalizeTitles()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(capitalize(text), expected);
    }
};

KV_TEST_GUILESS_MAIN(TstPanelGeometry)
#include "tst_panel_geometry.moc"
