// The local account store: the encrypted preference store underneath, and the stored-account
// rules on top of it (including installations that still carry an old stored password).

#include "await_task.h"
#include "core/platform/encrypted_preference_store.h"
#include "core/platform/json_reader.h"
#include "core/platform/logger.h"
#include "feature/data/datasourses/account_local_data_source.h"
#include "feature/data/datasourses/profile_local_data_source.h"
#include "feature/data/repositories/account_repository_impl.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include "test_main.h"
#include "session_keys.h"

namespace {
// Key of the password that an older installation may still hold. The tests expect it to be gone
// after the account is read as well as after it is stored.
const QString kPass = QStringLiteral("CACHED_ACCOUNT_PASS");

using Values = QHash<QString, QString>;

// AlteredValue and ValueUnderOtherKey change one entry of the values file, LostKey and
// DamagedKeyFile spoil the key file, and GarbageFile overwrites the whole values file.
enum class Damage { AlteredValue, ValueUnderOtherKey, LostKey, DamagedKeyFile, GarbageFile };
} // namespace

// The alias is needed here: the comma in QHash<QString, QString> would split the macro's argument
// in two.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Damage)

class TestSessionStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Lines caught by the sink that init() sets. Tests read it to see whether the store complained
    // and what it gave away in doing so.
    QStringList m_log;

    // Each call builds a new store over the folder of the current test, so calling it again after
    // the first store is gone acts as a restart of the application. The store is returned only
    // after open() has been awaited.
    std::unique_ptr<EncryptedPreferenceStore> openStore() {
        EncryptedPreferenceStore::Options options;
        options.dataDir = m_dir->path();
        // Never touch the keychain of whoever runs the tests.
        options.useKeychain = false;
        auto store = std::make_unique<EncryptedPreferenceStore>(options);
        awaitTask(store->open());
        return store;
    }

    // Returns the raw bytes of the file, or an empty array if it cannot be opened. An empty array
    // would pass a "does not contain" check, so the caller first checks that there is something in
    // it.
    QByteArray valuesFile(const EncryptedPreferenceStore &store) const {
        QFile file(store.valuesPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // A new folder for each data row means no key file or values file is left from the row before.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_log.clear();
        logger().setSink([this](const QString &line) { m_log << line; });
    }

    // The sink captures this object, so it is taken out before the object can go away.
    void cleanup() { logger().setSink({}); }

    // The first store writes and is destroyed at the end of the inner block; a second one then has
    // to read the values back from the files alone.
    void encryptedValuesSurviveReopeningAndStayUnreadableOnDisk() {
        const QString session = QStringLiteral("sid=Geheim-ключ-42");
        QString storedBefore;
        {
            auto store = openStore();
            QCOMPARE(store->keySource(), EncryptedPreferenceStore::KeySource::KeyFile);
            store->setString(kSession, session);
            store->setString(kUser, QStringLiteral("anna"));
            // QSettings reads the entry as it is stored, without decrypting it, so two sealed
            // forms of one value can be compared.
            storedBefore =
                QSettings(store->valuesPath(), QSettings::IniFormat).value(kSession).toString();
            // The same value written again is sealed under a fresh IV.
            store->setString(kSession, session);
            QVERIFY(
                QSettings(store->valuesPath(), QSettings::IniFormat).value(kSession).toString() !=
                storedBefore);

            const QByteArray onDisk = valuesFile(*store);
            QVERIFY(!onDisk.isEmpty());
            // Short ASCII pieces are searched for as well as the whole value. An INI writer may
            // escape the Cyrillic letters, and then the whole value would not be found even if it
            // had been written in clear.
            for (const QByteArray &clear :
                 {session.toUtf8(), QByteArray("Geheim"), QByteArray("sid="), QByteArray("anna")})
                QVERIFY2(!onDisk.contains(clear), clear.constData());
            // With this mask a file of mode 0600 passes and one of mode 0644 fails, because group
            // and others could read it.
            constexpr QFileDevice::Permissions others =
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                QFileDevice::WriteOther;
            for (const QString &path : {store->keyFilePath(), store->valuesPath()})
                QVERIFY2(!(QFile::permissions(path) & others), qPrintable(path));
        }
        auto reopened = openStore();
        QCOMPARE(reopened->getString(kSession), session);
        QCOMPARE(reopened->getString(kUser), QStringLiteral("anna"));
        QVERIFY(reopened->contains(kUser));
        QCOMPARE(reopened->getString(kRemember), QString());
        QVERIFY(!reopened->contains(kRemember));
        reopened->remove(kUser);
        QCOMPARE(reopened->getString(kUser), QString());
        // kRemember was asked for and never stored. The empty log shows that a missing value is no
        // reason for a complaint, unlike a damaged one.
        QVERIFY(m_log.isEmpty());
    }

    void unreadableValueReadsAsAbsent_data() {
        QTest::addColumn<Damage>("damage");
        QTest::newRow("altered value") << Damage::AlteredValue;
        QTest::newRow("value copied under another key") << Damage::ValueUnderOtherKey;
        QTest::newRow("key file lost") << Damage::LostKey;
        QTest::newRow("key file damaged") << Damage::DamagedKeyFile;
        QTest::newRow("values file garbage") << Damage::GarbageFile;
    }

    // Two values are written and the store is closed, then the files are damaged from outside and
    // opened again. Whatever the damage, the session must read as empty and as not contained,
    // without an exception.
    void unreadableValueReadsAsAbsent() {
        QFETCH(Damage, damage);
        const QString secret = QStringLiteral("sid=do-not-log-me");
        QString valuesPath;
        QString keyPath;
        {
            auto store = openStore();
            store->setString(kSession, secret);
            store->setString(kUser, QStringLiteral("anna"));
            valuesPath = store->valuesPath();
            keyPath = store->keyFilePath();
        }
        switch (damage) {
        case Damage::AlteredValue: {
            QSettings raw(valuesPath, QSettings::IniFormat);
            QString value = raw.value(kSession).toString();
            // One character in the middle changes and the length stays the same. An "A" becomes
            // "B" and anything else becomes "A", so the new text differs from the old in every
            // case.
            const int at = value.size() / 2;
            value[at] = value.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
            raw.setValue(kSession, value);
            break;
        }
        case Damage::ValueUnderOtherKey: {
            QSettings raw(valuesPath, QSettings::IniFormat);
            // The copied text was sealed correctly with the same key file. It can be refused only
            // if the sealing is bound to the name the value was stored under.
            raw.setValue(kSession, raw.value(kUser));
            break;
        }
        case Damage::LostKey:
            // The removal itself is checked, since with the key file still there the row would
            // test nothing.
            QVERIFY(QFile::remove(keyPath));
            break;
        case Damage::DamagedKeyFile: {
            QFile key(keyPath);
            QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
            key.write("short");
            break;
        }
        case Damage::GarbageFile: {
            QFile file(valuesPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray garbage;
            // The pattern is the same on each run: it starts 11, 48, 85, and since 37 is odd it
            // passes through all 256 byte values, zero and line ends included, 16 times in 4096
            // bytes.
            for (int i = 0; i < 4096; ++i)
                garbage.append(char((i * 37 + 11) & 0xff));
            file.write(garbage);
            break;
        }
        }

        auto store = openStore();
        QCOMPARE(store->getString(kSession), QString());
        QVERIFY(!store->contains(kSession));
        // In the garbage file the entry for kSession no longer exists, so no complaint is
        // demanded. In the other cases the log has to name the key concerned.
        if (damage != Damage::GarbageFile) {
            QVERIFY(!m_log.isEmpty());
            QVERIFY(m_log.join(u'\n').contains(kSession));
        }
        // Naming the key is wanted, but the value must not reach the log in any of the cases.
        QVERIFY(!m_log.join(u'\n').contains(QStringLiteral("do-not-log-me")));
        // The store goes on working: a new value is kept and read back.
        store->setString(kSession, QStringLiteral("sid=fresh"));
        QCOMPARE(store->getString(kSession), QStringLiteral("sid=fresh"));
        // A further store opened on the same folder must read the new value too, so it has to be
        // in the files and not just in the memory of the first store.
        QCOMPARE(openStore()->getString(kSession), QStringLiteral("sid=fresh"));
    }

    // The column "after" is the whole content of the store once init() has run. A flag already
    // stored is kept; without one it becomes 1 if a password was stored and 0 if not. The password
    // goes in either case. The read fails when the user or the session is missing.
    void readingTheStoredAccount_data() {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<bool>("cacheFailure");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<Values>("after");

        const Values account{{kUser, "anna"}, {kSession, "sid=1"}};
        // The map is taken by value, so "account" stays unchanged for the rows that follow and
        // calls can be nested.
        auto with = [](Values v, const QString &key, const QString &value) {
            v[key] = value;
            return v;
        };

        QTest::newRow("complete, remember on")
            << with(account, kRemember, "1") << false << true << with(account, kRemember, "1");
        QTest::newRow("complete, remember off")
            << with(account, kRemember, "0") << false << false << with(account, kRemember, "0");
        QTest::newRow("old install with password and no flag: password dropped, flag 1")
            << with(account, kPass, "hunter2") << false << true << with(account, kRemember, "1");
        QTest::newRow("old install without password or flag: flag 0")
            << account << false << false << with(account, kRemember, "0");
        QTest::newRow("password and flag 0: password dropped, flag kept")
            << with(with(account, kPass, "hunter2"), kRemember, "0") << false << false
            << with(account, kRemember, "0");
        QTest::newRow("user without session") << Values{{kUser, "anna"}} << true << false
                                              << Values{{kUser, "anna"}, {kRemember, "0"}};
        // The old data is tidied even though the read fails: the password "x" is dropped and, as
        // there was no flag, it leaves flag 1 behind.
        QTest::newRow("session without user")
            << Values{{kSession, "sid=1"}, {kPass, "x"}} << true << false
            << Values{{kSession, "sid=1"}, {kRemember, "1"}};
        QTest::newRow("nothing stored") << Values{} << true << false << Values{{kRemember, "0"}};
    }

    void readingTheStoredAccount() {
        QFETCH(Values, stored);
        QFETCH(bool, cacheFailure);
        QFETCH(bool, remember);
        QFETCH(Values, after);

        auto store = std::make_shared<MemoryPreferenceStore>();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            store->setString(it.key(), it.value());
        // The second argument is null, so init() has to manage with the local store alone.
        AccountRepositoryImpl repository(std::make_shared<AccountLocalDataSourceImpl>(store),
                                         nullptr);

        const Outcome<AccountEntity> outcome = awaitTask(repository.init());
        if (cacheFailure) {
            QCOMPARE(outcome, Outcome<AccountEntity>(CacheFailure()));
        } else {
            QVERIFY(!outcome.isFailure());
            // The second field, the password, is expected empty even in the rows that had one
            // stored.
            const AccountEntity expected{stored.value(kUser), QString(), stored.value(kSession),
                                         remember};
            QCOMPARE(outcome.value(), expected);
        }
        // Comparing the complete map also catches a key that should have been removed or was added
        // by mistake.
        QCOMPARE(store->values(), after);
    }

    // One password is already in the store and another comes in with the account. Neither may be
    // there afterwards, and the false of the account is stored as "0".
    void storingNeverKeepsThePassword() {
        auto store = std::make_shared<MemoryPreferenceStore>();
        store->setString(kPass, QStringLiteral("old-secret"));
        AccountLocalDataSourceImpl local(store);

        awaitTask(local.putAccountToCache(AccountModel("anna", "typed-secret", "sid=2", false)));
        QCOMPARE(store->values(), (Values{{kUser, "anna"}, {kSession, "sid=2"}, {kRemember, "0"}}));

        awaitTask(local.clearAccountinCache());
        QVERIFY(store->values().isEmpty());
    }

    // An empty badKey marks the row that must be accepted. An empty phone is still text and
    // passes, while a missing phone and a null one are both refused.
    void profileRecordIsReadStrictly_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("badKey");
        QTest::newRow("complete, phone not confirmed yet")
            << QByteArray(R"({"name":"Анна","email":"a@b.org","last_name":"Berg","phone":""})")
            << QString();
        QTest::newRow("phone missing")
            << QByteArray(R"({"name":"Анна","email":"a@b.org","last_name":"Berg"})")
            << QStringLiteral("phone");
        QTest::newRow("phone null")
            << QByteArray(R"({"name":"Анна","email":"a@b.org","last_name":"Berg","phone":null})")
            << QStringLiteral("phone");
        QTest::newRow("name not text")
            << QByteArray(R"({"name":7,"email":"a@b.org","last_name":"Berg","phone":""})")
            << QStringLiteral("name");
    }

    void profileRecordIsReadStrictly() {
        QFETCH(QByteArray, json);
        QFETCH(QString, badKey);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        if (!badKey.isEmpty()) {
            try {
                ProfileModel::fromJson(object);
                // Reached only if fromJson() did not throw; QFAIL records the failure and leaves
                // the function. An exception of another type is not caught here and fails the test
                // as well.
                QFAIL("a malformed profile must not be read");
            } catch (const JsonFormatError &e) {
                QCOMPARE(e.key(), badKey);
            }
            return;
        }
        const ProfileModel profile = ProfileModel::fromJson(object);
        // The cast makes both sides the same type, as QCOMPARE requires, and limits the comparison
        // to the fields of the entity.
        QCOMPARE(static_cast<const ProfileEntity &>(profile),
                 (ProfileEntity{"Анна", "a@b.org", "Berg", ""}));

        auto store = std::make_shared<MemoryPreferenceStore>();
        ProfileLocalDataSourceImpl local(store);
        awaitTask(local.putProfileToCache(profile));
        // The unconfirmed phone is stored as an empty value under its own key, not left out.
        QCOMPARE(store->values(), (Values{{"CACHED_PROFILE_NAME", "Анна"},
                                          {"CACHED_PROFILE_LAST_NAME", "Berg"},
                                          {"CACHED_PROFILE_EMAIL", "a@b.org"},
                                          {"CACHED_PROFILE_PHONE", ""}}));
    }
};

KV_TEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
