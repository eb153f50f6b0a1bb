/*
 * Checks how exceptions raised in a coroutine become failure values and then texts for the user,
 * and how the service registry and the strict JSON reader report their errors. A test wraps an
 * exception in a functor, throws it inside a coroutine and hands the task to mapFailures with a
 * rule; out comes either an Outcome or the exception itself. failureText is tested apart from
 * that, with failures built by hand, a table and two flags. Slots ending in _data supply the rows
 * for the test of the same name, and the class has no members, so tests share nothing through it.
 */
#include "core/error/exception.h"
#include "core/error/failure.h"
#include "core/error/failure_mapping.h"
#include "core/platform/json_reader.h"
#include "core/platform/service_locator.h"

#include <QCoroTask>
#include "await_task.h"
#include "l10n/app_localizations.h"
#include <QTest>
#include <functional>
#include "test_main.h"

// QTest::addColumn rejects at compile time a type that is not declared as a metatype, so the
// non-Qt types used as columns below are declared here, before the class.
Q_DECLARE_METATYPE(MapRule)
Q_DECLARE_METATYPE(std::function<void()>)
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(FailureTable)

namespace {
// The functor is taken by value, so it lives in the coroutine frame as long as the body needs it.
// Because it throws inside the body, the task carries the exception to whoever awaits it instead
// of throwing at the call.
QCoro::Task<int> throwing(std::function<void()> thrower)
{
    thrower();
    // Reached only when the functor returns; valueSideAndFold counts on this 7.
    co_return 7;
}

// The parameter is auto, so the lambda keeps a copy of the concrete class and throws exactly that
// type. Taking a common base by reference would slice it, and the rules could no longer tell the
// exceptions apart.
std::function<void()> thrower(auto exception)
{
    return [exception] { throw exception; };
}
} // namespace

class TestFailures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a rule with a thrower. Where mapped is false the exception has to leave
    // mapFailures unchanged, and the expected column is only a filler that mappingRules does not
    // read.
    void mappingRules_data()
    {
        QTest::addColumn<MapRule>("rule");
        QTest::addColumn<std::function<void()>>("raise");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<Failure>("expected");

        const auto denied = thrower(DeniedException());
        const auto noFound = thrower(NoFoundException());
        const auto server = thrower(ServerException(QStringLiteral("body text")));
        const auto network = thrower(NetworkException(QStringLiteral("Host not found")));
        const auto cashe = thrower(CasheException());
        const auto noLoad = thrower(NoLoadException());
        const auto format = thrower(JsonFormatError(QStringLiteral("id"), QStringLiteral("x")));
        // Rows that keep a network text expect this general wording, not the cause "Host not
        // found" given to the exception above.
        const QString net = NetworkException::userMessage();

        QTest::newRow("standard denied") << MapRule::Standard << denied << true << Failure(DeniedFailure());
        // The same server exception loses "body text" here and keeps it under KeepMessage and
        // SessionRefresh below.
        QTest::newRow("standard server drops message") << MapRule::Standard << server << true << Failure(ServerFailure());
        QTest::newRow("standard network is a server failure") << MapRule::Standard << network << true << Failure(ServerFailure());
        QTest::newRow("standard lets no-found travel") << MapRule::Standard << noFound << false << Failure();
        QTest::newRow("standard lets format errors travel") << MapRule::Standard << format << false << Failure();
        QTest::newRow("with-no-found maps it") << MapRule::WithNoFound << noFound << true << Failure(NoFoundFailure());
        QTest::newRow("account keeps server text") << MapRule::KeepMessage << server << true << Failure(ServerFailure(QStringLiteral("body text")));
        QTest::newRow("account keeps network text") << MapRule::KeepMessage << network << true << Failure(ServerFailure(net));
        QTest::newRow("refresh network") << MapRule::SessionRefresh << network << true << Failure(NetworkFailure(net));
        QTest::newRow("refresh server") << MapRule::SessionRefresh << server << true << Failure(ServerFailure(QStringLiteral("body text")));
        QTest::newRow("search catch-all no-load") << MapRule::SearchCatchAll << noLoad << true << Failure(ServerFailure());
        QTest::newRow("search no-found") << MapRule::SearchCatchAll << noFound << true << Failure(NoFoundFailure());
        QTest::newRow("search network is an outage") << MapRule::SearchCatchAll << network << true << Failure(NetworkFailure(net));
        QTest::newRow("search lets format errors travel") << MapRule::SearchCatchAll << format << false << Failure();
        QTest::newRow("cache only maps cashe") << MapRule::CacheOnly << cashe << true << Failure(CacheFailure());
        QTest::newRow("cache only lets server travel") << MapRule::CacheOnly << server << false << Failure();
    }

    // Runs one row: the task either yields an Outcome, or the exception escapes and leaves the
    // optional empty.
    void mappingRules()
    {
        QFETCH(MapRule, rule);
        QFETCH(std::function<void()>, raise);
        QFETCH(bool, mapped);
        QFETCH(Failure, expected);

        bool escaped = false;
        std::optional<Outcome<int>> outcome;
        try {
            outcome = awaitTask(mapFailures(rule, throwing(raise)));
        } catch (...) {
            escaped = true;
        }
        // Must come before the outcome is read: if a mapped row escaped, this check ends the test
        // before the empty optional is dereferenced.
        QCOMPARE(escaped, !mapped);
        if (mapped) {
            QVERIFY(outcome->isFailure());
            QCOMPARE(outcome->failure(), expected);
        }
    }

    // An empty functor lets throwing() return 7, so the Outcome holds a value and fold has to take
    // its second branch, giving "7".
    void valueSideAndFold()
    {
        const auto outcome = awaitTask(mapFailures(MapRule::Standard, throwing([] {})));
        QVERIFY(!outcome.isFailure());
        const QString folded = outcome.fold([](const Failure &) { return QStringLiteral("failure"); },
                                            [](int v) { return QString::number(v); });
        QCOMPARE(folded, QStringLiteral("7"));
    }

    // A failure's text depends on the table as well as its type: a denied failure has its own text
    // in Standard but falls to the unexpected one in Soundtrack.
    void failureTexts_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<FailureTable>("table");
        QTest::addColumn<bool>("useMessage");
        QTest::addColumn<QString>("text");

        QTest::newRow("cache standard") << Failure(CacheFailure()) << FailureTable::Standard << false << l10n(L10n::failureCache);
        QTest::newRow("cache soundtrack") << Failure(CacheFailure()) << FailureTable::Soundtrack << false << l10n(L10n::failureCache);
        QTest::newRow("cache search") << Failure(CacheFailure()) << FailureTable::Search << false << l10n(L10n::failureCache);
        // The flag alone is not enough: with no message to show, the general server text is used.
        QTest::newRow("server without message") << Failure(ServerFailure()) << FailureTable::Standard << true << l10n(L10n::failureServer);
        // This row and the next differ only in useMessage, which decides whether "Bad password" is
        // shown.
        QTest::newRow("server message in login") << Failure(ServerFailure(QStringLiteral("Bad password"))) << FailureTable::Standard << true << "Bad password";
        QTest::newRow("server message elsewhere hidden") << Failure(ServerFailure(QStringLiteral("Bad password"))) << FailureTable::Standard << false << l10n(L10n::failureServer);
        QTest::newRow("network matches no server row") << Failure(NetworkFailure(QStringLiteral("x"))) << FailureTable::Standard << false << l10n(L10n::failureUnexpected);
        QTest::newRow("denied standard") << Failure(DeniedFailure()) << FailureTable::Standard << false << l10n(L10n::failureAccess);
        QTest::newRow("denied soundtrack") << Failure(DeniedFailure()) << FailureTable::Soundtrack << false << l10n(L10n::failureUnexpected);
        QTest::newRow("no-found search") << Failure(NoFoundFailure()) << FailureTable::Search << false << l10n(L10n::failureNotFound);
        QTest::newRow("no-found standard") << Failure(NoFoundFailure()) << FailureTable::Standard << false << l10n(L10n::failureUnexpected);
        QTest::newRow("no-load soundtrack") << Failure(NoLoadFailure()) << FailureTable::Soundtrack << false << l10n(L10n::failureTrackNotLoaded);
    }

    void failureTexts()
    {
        QFETCH(Failure, failure);
        QFETCH(FailureTable, table);
        QFETCH(bool, useMessage);
        QFETCH(QString, text);
        // The second flag stays off for these rows; raoNamesMissingItems covers it switched on.
        QCOMPARE(failureText(failure, table, {useMessage, false}), text);
    }

    // With both flags off this failure gives the unexpected text in the Standard table (row
    // "no-found standard"); the second flag turns it into the not-found text.
    void raoNamesMissingItems()
    {
        QCOMPARE(failureText(NoFoundFailure(), FailureTable::Standard, {false, true}),
                 l10n(L10n::failureNotFound));
    }

    void networkExceptionText()
    {
        const NetworkException e(QStringLiteral("Host x not found"));
        QCOMPARE(e.toString(), QStringLiteral("NetworkException: ") + NetworkException::userMessage()
                                   + QStringLiteral(" (cause: Host x not found)"));
    }

    void registryNamesUnregisteredType()
    {
        struct Unregistered {};
        ServiceLocator locator;
        try {
            locator.get<Unregistered>();
            QFAIL("expected an error");
        } catch (const UnregisteredTypeError &e) {
            // Only the type's own name is looked for, so the wording around it may change.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("Unregistered")), e.what());
        }
    }

    void registryFactoryAndSingleton()
    {
        struct Thing { int n = 0; };
        ServiceLocator locator;
        int built = 0;
        locator.registerFactory<Thing>([&] { return std::make_shared<Thing>(Thing{++built}); });
        // Both pointers live until the end of the expression, so the second object cannot reuse
        // the first one's address and look equal to it. The two calls bring built to 2.
        QVERIFY(locator.get<Thing>() != locator.get<Thing>());
        // Registering the type again replaces the factory, and nothing is built yet: built stays
        // at 2 until the first get, then stops at 3 because the second get returns the same
        // object.
        locator.registerLazySingleton<Thing>([&] { return std::make_shared<Thing>(Thing{++built}); });
        QCOMPARE(built, 2);
        QCOMPARE(locator.get<Thing>(), locator.get<Thing>());
        QCOMPARE(built, 3);
    }

    void jsonReaderNamesKey()
    {
        // The value is the string "12", not a number; the reader must refuse to convert it and
        // name the key.
        const JsonReader reader(JsonReader::parseObject(R"({"duration":"12"})"));
        try {
            reader.integer(QStringLiteral("duration"));
            QFAIL("expected a format error");
        } catch (const JsonFormatError &e) {
            QCOMPARE(e.toString(), QStringLiteral("`duration`: expected integer"));
        }
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, JsonReader::parseObject("not json"));
        // A bare null is valid JSON although it is neither an object nor an array, so parseValue
        // accepts it.
        QVERIFY(JsonReader::parseValue("null").isNull());
    }
};

KV_TEST_GUILESS_MAIN(TestFailures)
#include "test_failures.moc"
