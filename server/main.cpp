// korvalune-service: the reference Service API and its maintenance commands.

#include "audio_importer.h"
#include "crypto_util.h"
#include "demo_seeder.h"
#include "service_api.h"
#include "service_database.h"
#include "service_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Limits of the serve command, each a command-line option and an environment variable
// (KORVALUNE_SERVICE_ and the option's name in capitals, "-" as "_"). 0 switches a rate
// limit off.
struct LimitOption {
    // The option's name without dashes. It is also the source of the environment variable's name,
    // so renaming an option renames its variable too.
    const char *name;
    // Help text only. The default in parentheses is not parsed; the value in force comes from
    // ServiceApi::Options and has to be changed along with the text.
    const char *description;
    // Writes one value into the options. It is called only for a setting that was given, after
    // serve has checked that the number is not negative.
    std::function<void(ServiceApi::Options &, qint64)> apply;
};

// One table feeds both sides: main registers an option for each row, and serve reads and applies
// it. A new row therefore needs no further code in either place.
const std::vector<LimitOption> &limitOptions() {
    using O = ServiceApi::Options;
    // Caps a value at 2^30 = 1073741824 before narrowing it. A plain cast would turn 5000000000
    // into 705032704; here it becomes 1073741824.
    const auto toInt = [](qint64 v) { return int(std::min<qint64>(v, 1 << 30)); };
    // Built on the first call and kept for the life of the process. The functions capture toInt by
    // copy, as the table outlives the local one. The timeouts that go through std::max(1, ...)
    // turn 0 into 1 millisecond, so 0 does not switch them off.
    static const std::vector<LimitOption> options = {
        {"limit-login-per-minute", "Logins per client address per minute (20).",
         [=](O &o, qint64 v) { o.limits.loginPerMinute = toInt(v); }},
        {"limit-login-failures-per-account",
         "Wrong passwords per account per hour; past them the addresses that gave them are "
         "refused for that account (10).",
         [=](O &o, qint64 v) { o.limits.loginFailuresPerAccount = toInt(v); }},
        {"limit-password-change-per-hour", "Password changes per client address per hour (10).",
         [=](O &o, qint64 v) { o.limits.passwordChangePerHour = toInt(v); }},
        {"limit-password-failures-per-account",
         "Wrong current passwords in password changes per account per hour, as for logins (5).",
         [=](O &o, qint64 v) { o.limits.passwordFailuresPerAccount = toInt(v); }},
        {"limit-pin-sends-per-account", "Phone pins sent per account per hour (5).",
         [=](O &o, qint64 v) { o.limits.pinSendsPerAccount = toInt(v); }},
        {"limit-pin-sends-per-number", "Phone pins sent to one number per hour (5).",
         [=](O &o, qint64 v) { o.limits.pinSendsPerNumber = toInt(v); }},
        {"limit-pin-sends-per-address", "Phone pins asked for per client address per hour (10).",
         [=](O &o, qint64 v) { o.limits.pinSendsPerAddress = toInt(v); }},
        {"limit-signup-per-hour", "Sign-ups per client address per hour (10).",
         [=](O &o, qint64 v) { o.limits.signupPerHour = toInt(v); }},
        {"limit-recovery-per-hour",
         "Recovery requests and wrong codes per client address per hour (30).",
         [=](O &o, qint64 v) { o.limits.recoveryPerHour = toInt(v); }},
        {"limit-recovery-codes-per-account",
         "Wrong recovery codes per account per day; past them the addresses that gave them are "
         "refused for that account (10).",
         [=](O &o, qint64 v) { o.limits.recoveryCodesPerAccount = toInt(v); }},
        {"limit-pin-per-number", "Wrong phone pins per account and number per hour (5).",
         [=](O &o, qint64 v) { o.limits.pinPerNumber = toInt(v); }},
        {"limit-pin-per-account", "Wrong phone pins per account per day (10).",
         [=](O &o, qint64 v) { o.limits.pinPerAccount = toInt(v); }},
        {"limit-error-reports-per-minute", "Error reports per client address per minute (10).",
         [=](O &o, qint64 v) { o.limits.errorReportsPerMinute = toInt(v); }},
        {"limit-error-report-bytes", "Bytes of error reports kept, oldest dropped (64 MiB).",
         [](O &o, qint64 v) { o.limits.errorReportBytes = v; }},
        {"limit-streams-per-user", "Event streams and websockets per user (8).",
         [=](O &o, qint64 v) { o.limits.streamsPerUser = toInt(v); }},
        {"fresh-login-seconds",
         "Age of a session past which it may not change the e-mail; 0: any age (600).",
         [](O &o, qint64 v) { o.freshLoginSeconds = v; }},
        {"limit-connections", "Open connections in total (1024).",
         [=](O &o, qint64 v) { o.http.maxConnections = toInt(v); }},
        {"limit-connections-per-client", "Open connections per client address (64).",
         [=](O &o, qint64 v) { o.http.maxConnectionsPerClient = toInt(v); }},
        {"head-timeout-ms", "Time for a request head to arrive in full (10000).",
         [=](O &o, qint64 v) { o.http.headTimeoutMs = std::max(1, toInt(v)); }},
        {"idle-timeout-ms", "Idle time before a kept connection is closed (60000).",
         [=](O &o, qint64 v) { o.http.idleTimeoutMs = std::max(1, toInt(v)); }},
        {"body-timeout-ms", "Time for a request body to arrive in full, at most (60000).",
         [=](O &o, qint64 v) { o.http.bodyTimeoutMs = std::max(1, toInt(v)); }},
        {"body-grace-ms", "Time a body may take before the minimum rate counts (10000).",
         [=](O &o, qint64 v) { o.http.bodyGraceMs = toInt(v); }},
        {"min-body-rate",
         "Bytes per second a body must keep up beyond its grace; 0: the deadline only (1024).",
         [=](O &o, qint64 v) { o.http.minBodyRate = toInt(v); }},
        {"write-timeout-ms",
         "Time an answer's unsent bytes may wait for the client to read before the connection "
         "is dropped (30000).",
         [=](O &o, qint64 v) { o.http.writeTimeoutMs = std::max(1, toInt(v)); }},
    };
    return options;
}

// Returns the exit status 1 as well as printing, so that a command can end with "return
// fail(...)".
int fail(const QString &message) {
    std::fprintf(stderr, "korvalune-service: %s\n", qPrintable(message));
    return 1;
}

// Shared first step of the commands that work on the store; they must not call it before this has
// succeeded. On false, the error holds the text to print.
bool openDatabase(const QCommandLineParser &p, QString *error) {
    const QString path = p.value(QStringLiteral("db"));
    if (path.isEmpty()) {
        *error = QStringLiteral("--db FILE is required");
        return false;
    }
    // Optional here, since user and notify work without a media folder. Commands that need one
    // check for it themselves before they call this.
    const QString media = p.value(QStringLiteral("media"));
    if (!media.isEmpty())
        QDir().mkpath(media);
    return db::open(path, error);
}

// Goes through the command line, the database and the limits first, and opens the port last, so a
// bad setting ends the command before any client can connect. Returns 1 on such a failure,
// otherwise the event loop's exit code.
int serve(const QCommandLineParser &p) {
    QString error;
    if (p.value(QStringLiteral("media")).isEmpty())
        return fail(QStringLiteral("--media DIR is required"));
    if (!openDatabase(p, &error))
        return fail(error);
    const QString listen = p.value(QStringLiteral("listen"));
    // The last colon separates the port, because an IPv6 address has colons of its own: "::1:8765"
    // gives the host "::1" and the port 8765.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    // The colon must not come first: ":8765" has no host, leaves portOk false and is refused
    // below.
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : -1;
    // QHostAddress parses numeric addresses and looks up no names, so "localhost:8765" gives a
    // null address and is refused.
    const QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    // Port 0 passes on purpose of the range check: it asks the system for any free port.
    if (!portOk || port < 0 || port > 65535 || address.isNull())
        return fail(QStringLiteral("--listen expects HOST:PORT, for example 127.0.0.1:8765"));

    ServiceApi::Options options;
    options.mediaDir = p.value(QStringLiteral("media"));
    options.testMode = p.isSet(QStringLiteral("test-mode"));
    // The variable only has to be non-empty; its text is not read, so a value of "0" turns the log
    // on as well.
    options.logRequests = p.isSet(QStringLiteral("log-requests")) ||
                          !qEnvironmentVariableIsEmpty("KORVALUNE_SERVICE_LOG_REQUESTS");
    // Whether the option is present decides, not its text: an option given as empty still
    // overrides the variable. The key path below follows the same rule.
    options.engineDir = p.isSet(QStringLiteral("engine-dir"))
                            ? p.value(QStringLiteral("engine-dir"))
                            : qEnvironmentVariable("KORVALUNE_ENGINE_DIR");
    options.engineKeyPath = p.isSet(QStringLiteral("engine-key"))
                                ? p.value(QStringLiteral("engine-key"))
                                : qEnvironmentVariable("KORVALUNE_ENGINE_KEY");
    // Without the option the default in ServiceApi::Options stays. The shortest lifetime is one
    // second: 0, a negative number, and text that is no number, which toLongLong reads as 0, all
    // become 1.
    if (p.isSet(QStringLiteral("session-ttl")))
        options.sessionTtlSeconds =
            std::max(1ll, p.value(QStringLiteral("session-ttl")).toLongLong());
    if (options.testMode) {
        options.keepAliveMs = 1000;
        options.pollMs = 100;
    }
    // The command line wins over the environment, and a limit found in neither keeps its default.
    for (const LimitOption &l : limitOptions()) {
        const QString name = QString::fromLatin1(l.name);
        // For example, "fresh-login-seconds" is looked up as
        // KORVALUNE_SERVICE_FRESH_LOGIN_SECONDS.
        const QString env =
            QStringLiteral("KORVALUNE_SERVICE_") + name.toUpper().replace(u'-', u'_');
        QString text;
        if (p.isSet(name))
            text = p.value(name);
        else if (qEnvironmentVariableIsSet(env.toLatin1().constData()))
            text = qEnvironmentVariable(env.toLatin1().constData());
        else
            continue;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // A variable that is set but empty fails here too, since an empty text is no number. The
        // message names the option even when the value came from the environment.
        if (!ok || value < 0)
            return fail(QStringLiteral("--%1 expects a whole number of at least 0").arg(name));
        l.apply(options, value);
    }
    // A client that goes away while a file is sent straight from the disk must end that
    // send, not the service.
    std::signal(SIGPIPE, SIG_IGN);
    // All settings have to be in place by now, as the API is built from them.
    ServiceApi api(options);
    // Comes before listen, so that no connection is accepted by a service that failed to start.
    if (!api.start(&error))
        return fail(error);
    const quint16 bound = api.listen(address, quint16(port));
    if (!bound)
        return fail(QStringLiteral("cannot listen on %1").arg(listen));
    // Prints the port that was really bound, which is how a caller that asked for port 0 learns
    // it.
    std::printf("listening on http://%s:%u/\n", qPrintable(address.toString()), unsigned(bound));
    // Output to a pipe or a file is buffered in blocks; without the flush the line could stay
    // unseen for as long as the event loop runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Imports the audio files below a folder one by one. A file that fails is reported and counted,
// and the rest still go ahead.
int importDir(const QCommandLineParser &p, const QString &dir) {
    QString error;
    if (p.value(QStringLiteral("media")).isEmpty())
        return fail(QStringLiteral("--media DIR is required"));
    if (!openDatabase(p, &error))
        return fail(error);
    AudioImporter importer(p.value(QStringLiteral("media")));
    importer.setAnalysisCache(p.value(QStringLiteral("analysis-cache")));
    int imported = 0, failed = 0;
    // Goes into subfolders and follows symbolic links, so a library may be put together from
    // linked folders.
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    QStringList files;
    while (it.hasNext()) {
        const QString f = it.next();
        if (AudioImporter::isAudioFile(f))
            files.append(f);
    }
    // The directory iterator promises no order. Sorting the full list first makes the files go in
    // by path, the same way on each run over the same folder.
    files.sort();
    for (const QString &f : files) {
        // The sidecar's data is read for each file just before its import. The error text is
        // reused, and is printed only for the file that has just failed.
        if (const std::optional<int> id =
                importer.importFile(f, AudioImporter::readSidecar(f), &error)) {
            ++imported;
            std::printf("imported %s as track %d\n", qPrintable(f), *id);
        } else {
            ++failed;
            std::fprintf(stderr, "skipped %s: %s\n", qPrintable(f), qPrintable(error));
        }
    }
    // Done once after the loop instead of once per file, and also when nothing was imported.
    store::bumpCatalogueRevision();
    std::printf("%d imported, %d skipped\n", imported, failed);
    // Partial success counts as success: 2 imported and 1 skipped give 0, while 0 imported and 3
    // skipped give 1. A folder without audio files gives 0.
    return failed > 0 && imported == 0 ? 1 : 0;
}

// Adds one account from the options. The password is checked before createUser, so a short one
// leaves the store without a new user.
int userAdd(const QCommandLineParser &p, const QString &login) {
    QString error;
    if (!openDatabase(p, &error))
        return fail(error);
    store::NewUser u;
    u.login = login;
    u.email = p.value(QStringLiteral("email"));
    u.name = p.value(QStringLiteral("name"));
    u.lastName = p.value(QStringLiteral("last-name"));
    // Takes precedence when both password options are given. Standard input keeps the password out
    // of the process list and the shell's history.
    if (p.isSet(QStringLiteral("password-stdin"))) {
        QTextStream in(stdin);
        // The line end is not part of the result. With no input the password is empty and is
        // refused by the length check.
        u.password = in.readLine();
    } else {
        u.password = p.value(QStringLiteral("password"));
    }
    // Counts UTF-16 units rather than bytes, so eight Cyrillic letters are enough although they
    // take 16 bytes in UTF-8.
    if (u.password.size() < 8)
        return fail(QStringLiteral(
            "a password of at least 8 characters is required (--password or --password-stdin)"));
    if (!store::createUser(u, &error))
        return fail(error);
    std::printf("user %s added\n", qPrintable(login));
    return 0;
}

// Stores a notification for one user, found by login. main has already checked that a login and a
// title are present; an empty body is accepted.
int notify(const QCommandLineParser &p) {
    QString error;
    if (!openDatabase(p, &error))
        return fail(error);
    const std::optional<qint64> user = store::userIdByLogin(p.value(QStringLiteral("user")));
    if (!user)
        return fail(QStringLiteral("no such user: %1").arg(p.value(QStringLiteral("user"))));
    const qint64 id = store::addNotification(*user, p.value(QStringLiteral("type")),
                                             p.value(QStringLiteral("title")),
                                             p.value(QStringLiteral("body")), db::nowMs());
    // A negative id is the store's sign that nothing was written.
    if (id < 0)
        return fail(QStringLiteral("the notification could not be stored"));
    std::printf("notification %lld queued\n", id);
    return 0;
}

} // namespace

// Registers all options in one parser, then picks the command from the first positional argument.
// Options are not tied to commands, so each branch checks the ones it needs and returns the
// process's exit status.
int main(int argc, char *argv[]) {
    // Must exist before the parser processes the arguments and before serve runs the event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvalune-service"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Reference Service API.\n\nCommands:\n"
        "  serve --db FILE --media DIR --listen HOST:PORT [--test-mode]\n"
        "  seed-demo --db FILE --media DIR [--analysis-cache DIR]\n"
        "  seed-test --db FILE --media DIR --user LOGIN --password PASS [--tracks N]\n"
        "  import DIR --db FILE --media DIR [--analysis-cache DIR]\n"
        "  user add LOGIN --db FILE [--password PASS | --password-stdin] [--email E] [--name N] "
        "[--last-name L]\n"
        "  notify --db FILE --user LOGIN --title T --body B [--type T]\n"
        "  engine-key --engine-key FILE   (creates the signing key if missing, prints the public "
        "key)"));
    p.addHelpOption();
    p.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("serve, seed-demo, seed-test, import, user, notify, engine-key"));
    // Without a value name the option is a plain switch, tested with isSet; with one it takes an
    // argument, and the name appears in the help.
    const auto opt = [&](const char *name, const char *desc, const char *value = nullptr) {
        if (value)
            p.addOption(
                {QString::fromLatin1(name), QString::fromLatin1(desc), QString::fromLatin1(value)});
        else
            p.addOption({QString::fromLatin1(name), QString::fromLatin1(desc)});
    };
    opt("db", "SQLite database file.", "file");
    opt("media", "Folder of the stored audio and reports.", "dir");
    opt("listen", "Address and port to serve on.", "host:port");
    opt("test-mode", "Enable the fault injector and the test helpers.");
    opt("log-requests", "Print one line per request: time, method, path, status.");
    opt("engine-dir", "Folder holding <platform>/korvalune-audio-engine-stems[.exe].", "dir");
    opt("engine-key", "Ed25519 private key (PEM) that signs the engine file.", "file");
    opt("session-ttl", "Session lifetime in seconds (30 days).", "seconds");
    // These must be registered before parsing, as serve asks the parser for each of them by name.
    for (const LimitOption &l : limitOptions())
        opt(l.name, l.description, "n");
    opt("tracks", "Number of synthetic tracks (seed-test).", "n");
    opt("analysis-cache", "Folder that keeps audio analyses by content hash (seed-demo, import).",
        "dir");
    opt("user", "User login.", "login");
    opt("password", "Password.", "password");
    opt("password-stdin", "Read the password from the first line of standard input.");
    opt("email", "E-mail address.", "email");
    opt("name", "First name.", "name");
    opt("last-name", "Last name.", "name");
    opt("title", "Notification title.", "text");
    opt("body", "Notification body.", "text");
    // Added directly because the helper above has no way to give a default: notify without --type
    // stores "info".
    p.addOption({QStringLiteral("type"), QStringLiteral("Notification type."),
                 QStringLiteral("type"), QStringLiteral("info")});
    // Ends the process itself on --help or on an unknown option, so the code below sees only
    // options that were registered.
    p.process(app);

    const QStringList args = p.positionalArguments();
    // value() gives an empty string when there is no argument. That matches no command and falls
    // through to the help at the end.
    const QString command = args.value(0);
    QString error;
    if (command == u"serve") {
        if (!p.isSet(QStringLiteral("listen")))
            return fail(QStringLiteral("--listen HOST:PORT is required"));
        return serve(p);
    }
    if (command == u"seed-demo") {
        if (p.value(QStringLiteral("media")).isEmpty())
            return fail(QStringLiteral("--media DIR is required"));
        // The order matters: seeding needs the open database, and || skips it when opening fails.
        // Either step leaves its message in the same error text.
        if (!openDatabase(p, &error) ||
            !seeding::seedDemo(p.value(QStringLiteral("media")),
                               p.value(QStringLiteral("analysis-cache")), &error))
            return fail(error);
        return 0;
    }
    if (command == u"seed-test") {
        if (p.value(QStringLiteral("media")).isEmpty() ||
            p.value(QStringLiteral("user")).isEmpty() ||
            p.value(QStringLiteral("password")).isEmpty())
            return fail(QStringLiteral("seed-test needs --media, --user and --password"));
        if (!openDatabase(p, &error) ||
            !seeding::seedTest(
                p.value(QStringLiteral("media")), p.value(QStringLiteral("tracks")).toInt(),
                {p.value(QStringLiteral("user")), p.value(QStringLiteral("password"))}, &error))
            return fail(error);
        return 0;
    }
    if (command == u"import") {
        if (args.size() < 2)
            return fail(QStringLiteral("import needs a folder"));
        return importDir(p, args.at(1));
    }
    if (command == u"user") {
        // The command takes three words, "user add LOGIN". value(1) copes with a lone "user", and
        // the size check guarantees the login that is read next.
        if (args.value(1) != u"add" || args.size() < 3)
            return fail(QStringLiteral("usage: user add LOGIN --db FILE --password PASS"));
        return userAdd(p, args.at(2));
    }
    if (command == u"notify") {
        if (p.value(QStringLiteral("user")).isEmpty() || p.value(QStringLiteral("title")).isEmpty())
            return fail(QStringLiteral("notify needs --user and --title"));
        return notify(p);
    }
    if (command == u"engine-key") {
        // Read from the command line only; the environment variable for the key path is consulted
        // by serve, not here.
        const QString path = p.value(QStringLiteral("engine-key"));
        if (path.isEmpty())
            return fail(QStringLiteral("engine-key needs --engine-key FILE"));
        // Has to come first, because the public key below is derived from the file that this step
        // makes sure of. Running the command again on an existing key prints the same public key.
        if (!crypto::ensureEd25519Key(path, &error))
            return fail(error);
        const QByteArray pub = crypto::ed25519PublicKey(path, &error);
        if (pub.isEmpty())
            return fail(error);
        // Only the public half is printed, as one line of Base64 on standard output, while errors
        // go to stderr.
        std::printf("%s\n", pub.toBase64().constData());
        return 0;
    }
    // Reached when the command is missing or unknown. showHelp prints the usage and ends the
    // process with status 1, so nothing has to be returned after it.
    p.showHelp(1);
}
