/*
 * Opens the program's default SQLite connection, brings its schema up to date and runs
 * parameterised statements on it. open() has to succeed before anything else is called, and
 * close() ends the connection. SQL given to run, scalar and insert goes through exec, which logs a
 * failure and records whether a full disk caused it. Changes of several statements go between
 * transaction() and commit() or rollback(), as the migrations here do. A switch can make writes
 * and commits fail as if the disk were full.
 */
#include "service_database.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <cstdio>

namespace db {

namespace {

// Has to equal the number of entries in `steps` in migrate(): a higher value would index past the
// list, a lower one would leave the last steps unrun.
constexpr int kSchemaVersion = 3;

// Written only when a statement or a commit fails; success does not clear it. It therefore means
// something only right after a failure.
bool s_lastFull = false;
// While set, exec() refuses writes and commit() rolls back, which lets the full-disk path run
// without filling a disk.
bool s_simulatedFull = false;

// SQLite's extended codes keep the primary code in the low byte, so the mask lets variants compare
// equal: 778 & 0xff is 10, an I/O error, which then depends on the text test. A code that is not a
// number leaves only the text to go by.
bool isFull(const QSqlError &e) {
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    // SQLITE_FULL, and an I/O error whose text names the full disk.
    return (ok && (code & 0xff) == 13) ||
           e.text().contains(QStringLiteral("full"), Qt::CaseInsensitive);
}

bool isWrite(const QString &sql) {
    const QString s = sql.trimmed();
    return !s.startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive) &&
           !s.startsWith(QStringLiteral("PRAGMA"), Qt::CaseInsensitive);
}

// Each entry moves the schema one version up; entries are never edited once released.
const QStringList &migrationV1() {
    // Static, because migrate() keeps a pointer to the list. The meta table belongs to this first
    // step, since migrate() stores the version there in the same transaction. The two inserts at
    // the end fill langs and kinds with fixed ids, which tracks refer to by lang_id and kind_id,
    // so they must follow the CREATE statements.
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE users (id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE "
            "COLLATE NOCASE, email TEXT UNIQUE COLLATE NOCASE, pass_salt BLOB NOT NULL, "
            "pass_hash BLOB NOT NULL, pass_iterations INTEGER NOT NULL, name TEXT NOT "
            "NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL "
            "DEFAULT '', letters INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE sessions (id_hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL "
                       "REFERENCES users(id) ON DELETE CASCADE, created_at INTEGER NOT NULL, "
                       "expires_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX sessions_user ON sessions(user_id)"),
        QStringLiteral("CREATE TABLE langs (id INTEGER PRIMARY KEY, title TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE kinds (id INTEGER PRIMARY KEY, title TEXT NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE libraries (id INTEGER PRIMARY KEY, title TEXT NOT NULL UNIQUE, "
            "stems_allowed INTEGER NOT NULL DEFAULT 1)"),
        QStringLiteral(
            "CREATE TABLE packs (id INTEGER PRIMARY KEY, title TEXT NOT NULL, "
            "library_id INTEGER NOT NULL REFERENCES libraries(id), UNIQUE(title, library_id))"),
        QStringLiteral("CREATE TABLE genres (id INTEGER PRIMARY KEY, title TEXT NOT NULL UNIQUE, "
                       "eng_title TEXT NOT NULL DEFAULT '', de_title TEXT NOT NULL DEFAULT '', "
                       "decor TEXT NOT NULL DEFAULT '')"),
        QStringLiteral(
            "CREATE TABLE super_tags (id INTEGER PRIMARY KEY, title TEXT NOT NULL UNIQUE, "
            "eng_title TEXT NOT NULL DEFAULT '', de_title TEXT NOT NULL DEFAULT '', "
            "ch_title TEXT NOT NULL DEFAULT '', decor TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE tags (id INTEGER PRIMARY KEY, title TEXT NOT NULL UNIQUE, "
                       "eng_title TEXT NOT NULL DEFAULT '', de_title TEXT NOT NULL DEFAULT '', "
                       "super_tag_id INTEGER REFERENCES super_tags(id), in_tree INTEGER NOT NULL "
                       "DEFAULT 0)"),
        QStringLiteral("CREATE TABLE moods (id INTEGER PRIMARY KEY, title TEXT NOT NULL UNIQUE, "
                       "eng_title TEXT NOT NULL DEFAULT '', de_title TEXT NOT NULL DEFAULT '', "
                       "in_tree INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral(
            "CREATE TABLE collections (id INTEGER PRIMARY KEY, title TEXT NOT NULL UNIQUE, "
            "eng_title TEXT NOT NULL DEFAULT '', ch_title TEXT NOT NULL DEFAULT '', "
            "decor TEXT NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE TABLE soundtracks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, "
                       "ext TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL, "
                       "peaks TEXT NOT NULL DEFAULT '[]')"),
        QStringLiteral(
            "CREATE TABLE tracks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, "
            "description_ru TEXT NOT NULL DEFAULT '', description_en TEXT NOT NULL "
            "DEFAULT '', description_de TEXT NOT NULL DEFAULT '', lang_id INTEGER NOT NULL "
            "REFERENCES langs(id), kind_id INTEGER REFERENCES kinds(id), library_id "
            "INTEGER NOT NULL REFERENCES libraries(id), pack_id INTEGER REFERENCES "
            "packs(id), duration_ms INTEGER NOT NULL, sample_rate INTEGER NOT NULL, "
            "bitdepth INTEGER NOT NULL, channels INTEGER NOT NULL, bitrate_string TEXT NOT "
            "NULL DEFAULT '', bpm REAL NOT NULL DEFAULT 0, musical_key TEXT NOT NULL "
            "DEFAULT '', ai_generated INTEGER, soundtrack_id INTEGER NOT NULL REFERENCES "
            "soundtracks(id), created_at INTEGER NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE track_tags (track_id INTEGER NOT NULL REFERENCES tracks(id) ON "
            "DELETE CASCADE, tag_id INTEGER NOT NULL REFERENCES tags(id), PRIMARY KEY "
            "(track_id, tag_id))"),
        QStringLiteral(
            "CREATE TABLE track_moods (track_id INTEGER NOT NULL REFERENCES tracks(id) ON "
            "DELETE CASCADE, mood_id INTEGER NOT NULL REFERENCES moods(id), position "
            "INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (track_id, mood_id))"),
        QStringLiteral(
            "CREATE TABLE track_genres (track_id INTEGER NOT NULL REFERENCES tracks(id) ON "
            "DELETE CASCADE, genre_id INTEGER NOT NULL REFERENCES genres(id), PRIMARY KEY "
            "(track_id, genre_id))"),
        QStringLiteral("CREATE TABLE collection_tracks (collection_id INTEGER NOT NULL REFERENCES "
                       "collections(id), track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE "
                       "CASCADE, PRIMARY KEY (collection_id, track_id))"),
        QStringLiteral(
            "CREATE TABLE sets (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL "
            "REFERENCES users(id) ON DELETE CASCADE, name TEXT NOT NULL, share_token TEXT "
            "NOT NULL UNIQUE, created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE set_tracks (set_id INTEGER NOT NULL REFERENCES sets(id) ON "
                       "DELETE CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id), added_at "
                       "INTEGER NOT NULL, PRIMARY KEY (set_id, track_id))"),
        QStringLiteral("CREATE TABLE favorites (user_id INTEGER NOT NULL REFERENCES users(id) ON "
                       "DELETE CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id), added_at "
                       "INTEGER NOT NULL, PRIMARY KEY (user_id, track_id))"),
        QStringLiteral(
            "CREATE TABLE listens (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL "
            "REFERENCES users(id) ON DELETE CASCADE, track_id INTEGER NOT NULL, at INTEGER "
            "NOT NULL)"),
        QStringLiteral("CREATE INDEX listens_user ON listens(user_id, at)"),
        QStringLiteral(
            "CREATE TABLE searches (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL "
            "REFERENCES users(id) ON DELETE CASCADE, title TEXT NOT NULL, at INTEGER NOT "
            "NULL)"),
        QStringLiteral(
            "CREATE TABLE search_results (search_id INTEGER NOT NULL REFERENCES "
            "searches(id) ON DELETE CASCADE, track_id INTEGER NOT NULL, position INTEGER "
            "NOT NULL)"),
        QStringLiteral("CREATE TABLE statistics (id INTEGER PRIMARY KEY, user_id INTEGER, "
                       "soundtrack_id INTEGER NOT NULL, kind TEXT NOT NULL, at INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX statistics_user ON statistics(user_id, kind, at)"),
        QStringLiteral("CREATE TABLE licence_exports (id INTEGER PRIMARY KEY, user_id INTEGER NOT "
                       "NULL REFERENCES users(id) ON DELETE CASCADE, track_id INTEGER NOT NULL, "
                       "set_id INTEGER, at INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX licence_exports_user ON licence_exports(user_id, at)"),
        QStringLiteral(
            "CREATE TABLE rao_generations (id INTEGER PRIMARY KEY, user_id INTEGER NOT "
            "NULL REFERENCES users(id) ON DELETE CASCADE, year INTEGER NOT NULL, quarter "
            "INTEGER NOT NULL, status TEXT NOT NULL, file_name TEXT, file_path TEXT, "
            "error TEXT, generated_at INTEGER, created_at INTEGER NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE notifications (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL "
            "REFERENCES users(id) ON DELETE CASCADE, type TEXT, title TEXT, body TEXT, "
            "created_at INTEGER NOT NULL, dismissed_at INTEGER)"),
        QStringLiteral(
            "CREATE TABLE client_errors (id INTEGER PRIMARY KEY, user_id INTEGER, platform "
            "TEXT NOT NULL, app_version TEXT NOT NULL, message TEXT NOT NULL, stack_trace "
            "TEXT NOT NULL, fatal INTEGER NOT NULL, received_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE outbox (id INTEGER PRIMARY KEY, channel TEXT NOT NULL, "
                       "recipient TEXT NOT NULL, purpose TEXT NOT NULL, code TEXT NOT NULL, "
                       "created_at INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE recovery_tokens (token_hash BLOB PRIMARY KEY, user_id INTEGER "
                       "NOT NULL REFERENCES users(id) ON DELETE CASCADE, code_hash BLOB NOT NULL, "
                       "attempts INTEGER NOT NULL DEFAULT 0, verified INTEGER NOT NULL DEFAULT 0, "
                       "expires_at INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO langs (id, title) VALUES (1, 'any'), (2, 'Русский'), "
                       "(3, 'English'), (4, 'Deutsch'), (5, 'Instrumental')"),
        QStringLiteral("INSERT INTO kinds (id, title) VALUES (1, 'Music'), (2, 'Sound')"),
    };
    return statements;
}

const QStringList &migrationV2() {
    // The order matters: the new column starts at 0 for existing rows, then the UPDATE fills in
    // their real size. SQLite's length() counts characters in a text, so parts of 3, 5, 20 and 100
    // characters give 128.
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE attempts (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, "
                       "subject TEXT NOT NULL, at INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX attempts_subject ON attempts(kind, subject, at)"),
        QStringLiteral("ALTER TABLE client_errors ADD COLUMN size INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("UPDATE client_errors SET size = length(platform) + length(app_version) + "
                       "length(message) + length(stack_trace)"),
    };
    return statements;
}

// Recording a search deletes the user's oldest one, and its results go with it; without
// these the deletion reads every stored search and result.
const QStringList &migrationV3() {
    // The leading column of each index is the one looked up. With id second, a user's oldest
    // search is the first index entry for that user and needs no sort; with position second, a
    // search's results can be read in order.
    static const QStringList statements = {
        QStringLiteral("CREATE INDEX searches_user ON searches(user_id, id)"),
        QStringLiteral("CREATE INDEX search_results_search ON search_results(search_id, position)"),
    };
    return statements;
}

// Brings the file from its stored version to kSchemaVersion one step at a time. A file already at
// that version runs no step. On failure `error` is set and the file stays at the last version that
// was committed.
bool migrate(QString *error) {
    int version = 0;
    // A new file has no meta table, so its version stays 0 and all the steps run. Asking for the
    // table first avoids a failed query in the log.
    if (QSqlDatabase::database().tables().contains(QStringLiteral("meta")))
        version =
            scalar(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")).toInt();
    // An older program cannot know what a newer schema changed, so it stops before touching any
    // data.
    if (version > kSchemaVersion) {
        *error = QStringLiteral("database schema %1 is newer than this program (%2)")
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    const QList<const QStringList *> steps = {&migrationV1(), &migrationV2(), &migrationV3()};
    // steps[0] leads to version 1, hence the `next - 1` below. A file at version 1 starts with
    // next = 2 and runs migrationV2, then migrationV3.
    for (int next = version + 1; next <= kSchemaVersion; ++next) {
        // SQLite can roll back CREATE and ALTER like other changes, so a step is applied whole or
        // not at all. Each step has its own transaction, and a later failure keeps the earlier
        // ones.
        transaction();
        bool ok = true;
        // After the first failure the remaining statements are skipped, because `ok`
        // short-circuits the call.
        for (const QString &sql : *steps[next - 1])
            ok = ok && run(sql);
        // The version is written inside the step's own transaction, so it cannot disagree with the
        // tables. The first step inserts the row and later ones overwrite it.
        ok = ok && run(QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema_version', "
                                      "?) ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {next});
        if (!ok || !commit()) {
            // Needed when a statement failed. After a failed commit() the changes are already
            // rolled back and this has nothing left to undo.
            rollback();
            *error = QStringLiteral("schema update to version %1 failed").arg(next);
            return false;
        }
    }
    return true;
}

} // namespace

bool open(const QString &path, QString *error) {
    // Adding without a name makes this the default connection, the one that
    // QSqlDatabase::database() and a plain QSqlQuery use in the functions below. Qt allows a
    // connection to be used only from the thread that created it.
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    database.setDatabaseName(path);
    // Waits up to 5000 ms for a lock held by another process before a statement fails as busy.
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!database.open()) {
        *error = database.lastError().text();
        return false;
    }
    // Several commands (serve, notify, import) may share one file at the same time.
    run(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite has foreign keys off unless each connection turns them on, and ignores the setting
    // inside a transaction, so it comes before migrate(). Without it the ON DELETE CASCADE clauses
    // would do nothing and deleting a user would leave that user's sessions and sets behind.
    run(QStringLiteral("PRAGMA foreign_keys=ON"));
    // With WAL this syncs less often: a power cut may lose the latest commits but does not corrupt
    // the file.
    run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return migrate(error);
}

void close() {
    // The name is copied first and no QSqlDatabase variable is kept, because removeDatabase()
    // expects that nothing still refers to the connection. Queries made elsewhere must be gone by
    // then as well.
    const QString name = QSqlDatabase::database().connectionName();
    QSqlDatabase::database().close();
    QSqlDatabase::removeDatabase(name);
}

// Leaves `query` executed and placed before its first row, so the caller steps through it with
// next(). The values fill the question marks in order and must match them in number.
bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values) {
    // Refused before SQLite sees the statement, so nothing changes. Reads go on working, as they
    // would on a disk that is really full.
    if (s_simulatedFull && isWrite(sql)) {
        s_lastFull = true;
        std::fprintf(stderr, "SQL failed: simulated full disk (%s)\n", qPrintable(sql));
        return false;
    }
    if (!query.prepare(sql)) {
        // Preparing can fail as well, for example on a missing table; recording the cause here
        // replaces the one left by an earlier failure.
        s_lastFull = isFull(query.lastError());
        std::fprintf(stderr, "SQL prepare failed: %s (%s)\n", qPrintable(query.lastError().text()),
                     qPrintable(sql));
        return false;
    }
    for (const QVariant &v : values) {
        // An empty text is a value, not SQL NULL; only a typed null variant means NULL.
        if (v.metaType().id() == QMetaType::QString && !v.isNull() && v.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(v);
    }
    if (!query.exec()) {
        s_lastFull = isFull(query.lastError());
        std::fprintf(stderr, "SQL failed: %s (%s)\n", qPrintable(query.lastError().text()),
                     qPrintable(sql));
        return false;
    }
    return true;
}

// For statements whose rows are not needed; the query is gone on return, so nothing stays open on
// the connection.
bool run(const QString &sql, const QVariantList &values) {
    QSqlQuery q;
    return exec(q, sql, values);
}

// Gives the first column of the first row. A failed statement and an empty result both answer an
// invalid variant, and since its toInt() is 0, a caller that must tell these cases apart needs
// exec().
QVariant scalar(const QString &sql, const QVariantList &values) {
    QSqlQuery q;
    if (exec(q, sql, values) && q.next())
        return q.value(0);
    return {};
}

// Answers the new row's id, or -1 on failure. For tables declared with INTEGER PRIMARY KEY that id
// is the `id` column.
qint64 insert(const QString &sql, const QVariantList &values) {
    QSqlQuery q;
    if (!exec(q, sql, values))
        return -1;
    return q.lastInsertId().toLongLong();
}

// SQLite does not nest transactions, so this fails when one is already open on the connection.
bool transaction() {
    return QSqlDatabase::database().transaction();
}
// False means that the transaction has already been rolled back here, both on a real failure and
// on a simulated one, so the caller is never left inside an open transaction.
bool commit() {
    QSqlDatabase database = QSqlDatabase::database();
    if (s_simulatedFull) {
        s_lastFull = true;
        // Without this the transaction would stay open and the next transaction() call would fail.
        database.rollback();
        return false;
    }
    if (database.commit())
        return true;
    // Read before the rollback below, which could replace the error held by the connection.
    s_lastFull = isFull(database.lastError());
    std::fprintf(stderr, "SQL commit failed: %s\n", qPrintable(database.lastError().text()));
    database.rollback();
    return false;
}

bool lastFailureWasFull() {
    return s_lastFull;
}

// Switching it off lets writes through again but does not reset what lastFailureWasFull() answers.
void setSimulatedFull(bool on) {
    s_simulatedFull = on;
}

// For a caller that gives up between transaction() and commit() because one of its statements
// failed.
void rollback() {
    QSqlDatabase::database().rollback();
}

// Milliseconds since 1970 in UTC, the same unit that isoTime() takes.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Always in UTC with three decimals, whatever the machine's time zone: 1500 becomes
// 1970-01-01T00:00:01.500Z.
QString isoTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace db
