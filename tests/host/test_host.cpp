/*
 * Starts the built program as a separate process and judges it from outside, by its trace lines,
 * its exit code and its error output. Run owns one such process and gathers its output; TestHost
 * supplies an environment cut off from the user's own and checks the arguments, the interface
 * language, the handover from a second start to the first, and a start without the application
 * library. The tests share a home folder, but each has its own runtime folder, so instances meet
 * only where a test starts two with the same one.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include "test_main.h"

// The program as the user starts it, through its trace lines ("KORVALUNE_TRACE <what>").
namespace {
constexpr int kStartTimeoutMs = 60000;

QString programPath() {
    return QDir(qEnvironmentVariable("KORVALUNE_BIN_DIR")).filePath(QStringLiteral("Korvalune"));
}

// One run of the program with its output kept line by line.
class Run {
public:
    // Returns without waiting for the start. A program that cannot be started shows up later, as a
    // missing trace line or as -1 from finish().
    Run(const QProcessEnvironment &environment, const QString &program,
        const QStringList &arguments) {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
    }

    // A failed check returns from the test early, so a program still running is killed here rather
    // than left behind. The tests declare the runtime folder before the Run, so the folder
    // outlives the process.
    ~Run() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The rest of the first trace line starting with `what`, waiting for it as long as needed.
    std::optional<QString> waitForTrace(const QString &what, int timeoutMs = kStartTimeoutMs) {
        const QString prefix = QStringLiteral("KORVALUNE_TRACE ") + what;
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // The search covers every line kept so far and removes none, so traces can be awaited
            // in any order, and asking twice gives the same first match. For "language", the line
            // "KORVALUNE_TRACE language de" gives "de".
            for (const QString &line : std::as_const(m_lines)) {
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
            }
            // Checked only after the lines were searched, so a line collected in the same pass in
            // which the program ended is still found.
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return std::nullopt;
            // Waits at most a second at a time, so the deadline and the process state are looked
            // at again even when the program prints nothing.
            m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
            collect();
        }
    }

    // The exit code, or -1 when the program did not end in time or crashed. After a timeout it is
    // still running, and the destructor ends it.
    int finish(int timeoutMs = kStartTimeoutMs) {
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        // Takes in what was printed just before the end, so lines() is complete after a successful
        // finish().
        collect();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // On Unix kill() sends SIGKILL, so the program gets no chance to clean up. The wait makes sure
    // it is gone before another start.
    void crash() {
        m_process.kill();
        m_process.waitForFinished();
    }

    const QStringList &lines() const { return m_lines; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    // A read can stop in the middle of a line, so the bytes after the last newline wait in
    // m_pending: "ab\ncd" gives the line "ab" and keeps "cd". Decoding whole lines only also keeps
    // a character of several bytes from being split.
    void collect() {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// Text that is not a JSON array gives an empty list, and an element that is not a string gives an
// empty one, so the comparisons fail instead of crashing.
QStringList jsonStrings(const QString &text) {
    QStringList values;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        values.append(value.toString());
    return values;
}
} // namespace

class TestHost : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    // A private home and runtime folder: no user file is touched, and no Korvalune the user
    // runs is found by these starts.
    QProcessEnvironment environment(const QString &runtimeDir, const QString &language = "en") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without the XDG variables the standard folders fall back to places under HOME, which is
        // replaced below. LC_ALL and LC_MESSAGES would outrank the LANG set here.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "LC_ALL",
                                 "LC_MESSAGES", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", m_home.path());
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORVALUNE_TRACE", "1");
        env.insert("KORVALUNE_API_BASE", "http://127.0.0.1:1/");
        env.insert("LANG", "C.UTF-8");
        env.insert("LANGUAGE", language);
        return env;
    }

private Q_SLOTS:
    void initTestCase() {
        // When initTestCase() fails, Qt Test runs none of the test functions, so a missing program
        // is reported once with its path.
        QVERIFY(m_home.isValid());
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
    }

    void argumentsArriveAsUtf8() {
        QTemporaryDir runtime;
        QProcessEnvironment env = environment(runtime.path());
        env.insert("KORVALUNE_EXIT_AFTER_FIRST_PAINT", "1");
        // The shell passes bytes as they are, so one argument can be invalid UTF-8.
        const QString script =
            QStringLiteral("exec \"$0\" 'café' 'Привет мир' \"$(printf '\\377x')\" '日本' --last");
        // With -c, the argument after the script becomes $0, here the program. The exec replaces
        // the shell, so the exit code and a kill belong to the program itself.
        Run run(env, "/bin/sh", {"-c", script, programPath()});

        const auto arguments = run.waitForTrace("args");
        QVERIFY(arguments);
        // The argument that is not valid UTF-8 arrives as an empty string and keeps its place, so
        // the ones behind it do not move up.
        QCOMPARE(jsonStrings(*arguments),
                 QStringList({"café", "Привет мир", "", "日本", "--last"}));
        QVERIFY(run.waitForTrace("first-paint"));
        QCOMPARE(run.finish(), 0);
    }

    void interfaceLanguageFollowsTheSystem_data() {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("language");
        QTest::newRow("Russian") << "ru"
                                 << "ru";
        QTest::newRow("English") << "en"
                                 << "en";
        QTest::newRow("French falls back to German") << "fr"
                                                     << "de";
    }

    void interfaceLanguageFollowsTheSystem() {
        QFETCH(QString, preferred);
        QFETCH(QString, language);
        QTemporaryDir runtime;
        QProcessEnvironment env = environment(runtime.path(), preferred);
        env.insert("KORVALUNE_EXIT_AFTER_FIRST_PAINT", "1");
        Run run(env, programPath(), {});
        QCOMPARE(run.waitForTrace("language"), std::optional<QString>(language));
        QCOMPARE(run.finish(), 0);
    }

    void secondStartHandsOverAndEnds() {
        QTemporaryDir runtime;
        const QProcessEnvironment env = environment(runtime.path());
        auto first = std::make_unique<Run>(env, programPath(), QStringList{});
        // The second start may come only once the first listens; earlier, there would be nobody to
        // hand over to.
        QVERIFY(first->waitForTrace("listening"));
        QVERIFY(first->waitForTrace("first-paint"));

        Run second(env, programPath(), {"korvalune://set/7", "Grüße"});
        // Handing over ends with 1, not 0. finish() also collects the output that the next two
        // checks search.
        QCOMPARE(second.finish(), 1);
        QVERIFY2(second.lines().filter("KORVALUNE_TRACE window").isEmpty(),
                 "a second start opens no window");
        QVERIFY(second.lines().filter("KORVALUNE_TRACE args").isEmpty());

        const auto received = first->waitForTrace("second-start");
        QVERIFY(received);
        QCOMPARE(jsonStrings(*received), QStringList({"korvalune://set/7", "Grüße"}));
        QCOMPARE(first->waitForTrace("raised"), std::optional<QString>("normal"));

        // An instance that died without cleaning up leaves its lock and socket behind; the next
        // start must still become the first.
        first->crash();
        // The new process starts before the assignment destroys the old Run, so the restart relies
        // on crash() having waited for the old process to end.
        first = std::make_unique<Run>(env, programPath(), QStringList{});
        QVERIFY(first->waitForTrace("listening"));
    }

    void missingLibraryEndsWithOne() {
        QTemporaryDir runtime;
        QTemporaryDir alone;
        const QString copy = QDir(alone.path()).filePath("Korvalune");
        // Only the executable is copied, so nothing that normally lies beside it is found from the
        // new place.
        QVERIFY(QFile::copy(programPath(), copy));
        Run run(environment(runtime.path()), copy, {});
        // A start that hands over also ends with 1. The fresh runtime folder rules that case out,
        // and the error text below names the actual cause.
        QCOMPARE(run.finish(), 1);
        QVERIFY2(run.errors().contains("cannot load the application library"),
                 qPrintable(run.errors()));
    }
};

KV_TEST_GUILESS_MAIN(TestHost)
#include "test_host.moc"
