/*
 * Turns typed calls into SQL statements run through db and turns the rows back into plain structs.
 * Many lookups answer a failed statement and a missing row alike, with an empty optional or list;
 * where the difference matters the return type carries it, as in hasLiveRecovery and the functions
 * built on rowsChanged. Changes that must land together open a Transaction, chain their statements
 * with && and put commit last, so the first failure leaves the rest unrun and the destructor rolls
 * back. Functions that take no user id do no ownership check, so their callers need ownsSet or a
 * similar test first. Columns are read by number, so a SELECT list and the reads after it have to
 * change together.
 */
#include "service_store.h"

#include "service_database.h"

#include <QSqlQuery>

namespace store {

namespace {

// Two days, twice the longest counting window named in ServiceOptions::Limits (24 hours), so
// pruning never removes a row that such a count still needs. A limit with a longer window needs a
// larger value here.
constexpr qint64 kAttemptsKeptMs = 2ll * 24 * 3600 * 1000;

// A typed null is bound as SQL NULL. Missing e-mails are stored this way because NULL matches no
// "email = ?" test, while an empty string would make users without an address look like duplicates
// of one another.
QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

// (int, time) pairs from a two-column query.
QList<QPair<int, qint64>> timedIds(const QString &sql, const QVariantList &values) {
    // A failed statement gives the same empty list as a query without rows. The second column need
    // not be a time: searches() selects a position there and drops it.
    QList<QPair<int, qint64>> out;
    QSqlQuery q;
    if (db::exec(q, sql, values))
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toLongLong()});
    return out;
}

// Keeps two outcomes apart: nullopt when the statement failed, and 0 when it ran but no row
// matched. Callers can then answer "not found" differently from a storage error.
std::optional<int> rowsChanged(const QString &sql, const QVariantList &values) {
    QSqlQuery q;
    if (!db::exec(q, sql, values))
        return std::nullopt;
    return q.numRowsAffected();
}

// Tests whether a first row came back, not what it holds, so the selected column may have any
// value, 0 included. A failed statement also reads as "does not exist".
bool exists(const QString &sql, const QVariantList &values) {
    return db::scalar(sql, values).isValid();
}

} // namespace

// The transaction lasts as long as the object, so it has to be declared before the first statement
// it should cover.
Transaction::Transaction() {
    db::transaction();
}

// Undoes the work unless commit() was called. The early returns and the short-circuited && chains
// in this file depend on this: they just return false and leave the rollback to this destructor.
Transaction::~Transaction() {
    if (m_open)
        db::rollback();
}

// The flag is cleared before the result is known, because db::commit() rolls back by itself when
// it fails and the destructor must not roll back a second time.
bool Transaction::commit() {
    m_open = false;
    return db::commit();
}

bool lastFailureWasFull() {
    return db::lastFailureWasFull();
}

void setSimulatedFull(bool on) {
    db::setSimulatedFull(on);
}

// ---- settings ----------------------------------------------------------------------------

QString meta(const QString &key) {
    return db::scalar(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key}).toString();
}

// Inserts or overwrites in one statement, so callers need not know whether the key is there. The
// ON CONFLICT(key) clause needs a unique key column in meta.
bool setMeta(const QString &key, const QString &value) {
    return db::run(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) "
                                  "DO UPDATE SET value = excluded.value"),
                   {key, value});
}

// Reads the number, adds one and writes it back as text. A missing entry comes back as an empty
// string, which converts to 0, so the first bump stores 1; a stored "7" becomes "8".
void bumpCatalogueRevision() {
    setMeta(QStringLiteral("catalogue_rev"),
            QString::number(meta(QStringLiteral("catalogue_rev")).toLongLong() + 1));
}

// ---- attempts ----------------------------------------------------------------------------

bool recordAttempt(const QString &kind, const QString &subject) {
    const qint64 now = db::nowMs();
    // Old rows are cleared on each 256th call of the process rather than on every one, so the cost
    // is spread out. The result of the DELETE is ignored, since a failed cleanup is no reason to
    // lose the attempt being recorded. The plain static counter relies on calls coming from one
    // thread.
    static int calls = 0;
    if (++calls % 256 == 0)
        db::run(QStringLiteral("DELETE FROM attempts WHERE at < ?"), {now - kAttemptsKeptMs});
    return db::run(QStringLiteral("INSERT INTO attempts (kind, subject, at) VALUES (?, ?, ?)"),
                   {kind, subject, now});
}

// The bound is inclusive: an attempt made exactly at sinceMs counts. For a one-hour window a
// caller passes the current time minus 3600000. Windows longer than kAttemptsKeptMs would count
// too few, as older rows may already be deleted.
int attemptsSince(const QString &kind, const QString &subject, qint64 sinceMs) {
    return db::scalar(QStringLiteral("SELECT COUNT(*) FROM attempts WHERE kind = ? AND subject "
                                     "= ? AND at >= ?"),
                      {kind, subject, sinceMs})
        .toInt();
}

// ---- users -------------------------------------------------------------------------------

std::optional<qint64> createUser(const NewUser &user, QString *error,
                                 const crypto::PasswordHash *hash, bool *storageFailed) {
    // Cleared at the start so that it ends up true only when the INSERT itself fails; a taken
    // login or e-mail leaves it false. It may be null, whereas error is written without a check
    // and must point to a string.
    if (storageFailed)
        *storageFailed = false;
    // Both duplicate checks come before the hashing, so no hash is computed for a login or an
    // address that is already taken.
    if (db::scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE login = ?"), {user.login})
            .toInt() > 0) {
        *error = QStringLiteral("Пользователь с таким логином уже существует");
        return std::nullopt;
    }
    // Users without an e-mail skip this check, as there is no address to collide with. Their
    // column gets NULL further down.
    if (!user.email.isEmpty() &&
        db::scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE email = ?"), {user.email})
                .toInt() > 0) {
        *error = QStringLiteral("Пользователь с такой почтой уже существует");
        return std::nullopt;
    }
    // A caller that has already hashed the password, for instance on a worker, passes the result
    // in and user.password is not read. Otherwise the hash is computed here and the calling thread
    // waits for it.
    const crypto::PasswordHash h = hash ? *hash : crypto::hashPassword(user.password);
    const qint64 id = db::insert(
        QStringLiteral("INSERT INTO users (login, email, pass_salt, pass_hash, pass_iterations, "
                       "name, last_name, letters, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {user.login, user.email.isEmpty() ? nullText() : QVariant(user.email), h.salt, h.hash,
         h.iterations, user.name, user.lastName, user.letters ? 1 : 0, db::nowMs()});
    // db::insert answers -1 on failure, and that is the one path that reports a storage problem
    // instead of a refused name.
    if (id < 0) {
        if (storageFailed)
            *storageFailed = true;
        *error = QStringLiteral("Не удалось создать пользователя");
        return std::nullopt;
    }
    return id;
}

// Hashes on the calling thread. Code that already holds a hash calls setPasswordHash directly.
bool setPassword(qint64 userId, const QString &password) {
    return setPasswordHash(userId, crypto::hashPassword(password));
}

// Salt, hash and iteration count are replaced in one UPDATE because a password can be checked only
// against the three values that were made together. An id that matches no user is not a failure:
// the statement runs, changes nothing and the answer is true.
bool setPasswordHash(qint64 userId, const crypto::PasswordHash &h) {
    return db::run(QStringLiteral("UPDATE users SET pass_salt = ?, pass_hash = ?, "
                                  "pass_iterations = ? WHERE id = ?"),
                   {h.salt, h.hash, h.iterations, userId});
}

// An invalid variant stands for an unknown login and for a failed query alike, so nullopt does not
// prove that the login is free.
std::optional<qint64> userIdByLogin(const QString &login) {
    const QVariant v = db::scalar(QStringLiteral("SELECT id FROM users WHERE login = ?"), {login});
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong();
}

// Users stored without an address hold NULL there and can't be found by this lookup, whatever is
// passed in.
std::optional<qint64> userIdByEmail(const QString &email) {
    const QVariant v = db::scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email});
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong();
}

std::optional<Credentials> credentialsByLogin(const QString &login) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT id, pass_salt, pass_hash, pass_iterations, login FROM "
                                 "users WHERE login = ?"),
                  {login}) ||
        !q.next())
        return std::nullopt;
    // The login is selected last but comes second in Credentials, hence column 4 ahead of columns
    // 1 to 3. Adding a column in the middle of the SELECT would shift these numbers.
    return Credentials{q.value(0).toLongLong(),
                       q.value(4).toString(),
                       {q.value(1).toByteArray(), q.value(2).toByteArray(), q.value(3).toInt()}};
}

// The hash is looked up by id, for a user who is already known; credentialsByLogin serves the case
// where only a login was given.
std::optional<crypto::PasswordHash> passwordHash(qint64 userId) {
    QSqlQuery q;
    if (!db::exec(
            q,
            QStringLiteral("SELECT pass_salt, pass_hash, pass_iterations FROM users WHERE id = ?"),
            {userId}) ||
        !q.next())
        return std::nullopt;
    return crypto::PasswordHash{q.value(0).toByteArray(), q.value(1).toByteArray(),
                                q.value(2).toInt()};
}

// Stores the new password and ends the user's other sessions as one change, keeping the session
// whose hash is passed in. If the DELETE or the commit fails, the password goes back to the old
// one too, so a new password can't be left in place with the old sessions still open.
bool changePassword(qint64 userId, const crypto::PasswordHash &hash,
                    const QByteArray &keptSessionHash) {
    Transaction t;
    return setPasswordHash(userId, hash) &&
           db::run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id_hash <> ?"),
                   {userId, keptSessionHash}) &&
           t.commit();
}

// An e-mail stored as NULL comes back as an empty string, and updateProfile turns an empty string
// into NULL again, so reading and saving a profile unchanged keeps the column as it was.
std::optional<Profile> profile(qint64 userId) {
    QSqlQuery q;
    if (!db::exec(q, QStringLiteral("SELECT name, email, last_name, phone FROM users WHERE id = ?"),
                  {userId}) ||
        !q.next())
        return std::nullopt;
    return Profile{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                   q.value(3).toString()};
}

// Leaves the user's own row out, since otherwise saving a profile with its e-mail unchanged would
// be reported as a clash.
bool emailTakenByOther(const QString &email, qint64 userId) {
    return db::scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE email = ? AND id <> ?"),
                      {email, userId})
               .toInt() > 0;
}

// Writes all four fields, so the caller has to fill in the ones it does not mean to change, for
// example from profile(). Only the e-mail is turned into NULL when empty; the other three are
// stored as given.
bool updateProfile(qint64 userId, const Profile &p) {
    return db::run(
        QStringLiteral("UPDATE users SET name = ?, last_name = ?, email = ?, phone = "
                       "? WHERE id = ?"),
        {p.name, p.lastName, p.email.isEmpty() ? nullText() : QVariant(p.email), p.phone, userId});
}

// Saves the profile and queues a notice to the previous address in one transaction, so the address
// can't change without the notice being queued. The caller supplies oldEmail, because once the
// UPDATE has run the row no longer holds it. The notice has no code, hence the empty string.
bool updateProfileTellingOldAddress(qint64 userId, const Profile &p, const QString &oldEmail,
                                    qint64 now) {
    Transaction t;
    return updateProfile(userId, p) &&
           db::run(QStringLiteral("INSERT INTO outbox (channel, recipient, purpose, code, "
                                  "created_at) VALUES ('email', ?, 'email-changed', '', ?)"),
                   {oldEmail, now}) &&
           t.commit();
}

bool setPhone(qint64 userId, const QString &phone) {
    return db::run(QStringLiteral("UPDATE users SET phone = ? WHERE id = ?"), {phone, userId});
}

QList<QPair<int, QString>> languages() {
    QList<QPair<int, QString>> out;
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT id, title FROM langs ORDER BY id")))
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// ---- sessions ----------------------------------------------------------------------------

std::optional<Session> session(const QByteArray &idHash) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT s.user_id, u.login, s.expires_at, s.created_at FROM "
                                 "sessions s JOIN users u ON u.id = s.user_id WHERE s.id_hash = ?"),
                  {idHash}) ||
        !q.next())
        return std::nullopt;
    return Session{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(),
                   q.value(3).toLongLong()};
}

// Adds the session first and then clears out old ones. forgetBefore is separate from now so that
// the caller decides how long expired rows stay on record; a row that expires exactly at
// forgetBefore is kept.
bool openSession(const QByteArray &idHash, qint64 userId, qint64 now, qint64 expiresAt,
                 qint64 forgetBefore) {
    if (!db::run(QStringLiteral("INSERT INTO sessions (id_hash, user_id, created_at, "
                                "expires_at) VALUES (?, ?, ?, ?)"),
                 {idHash, userId, now, expiresAt}))
        return false;
    // Housekeeping only. Its result is ignored because the new session is already stored and the
    // login should not fail over it.
    db::run(QStringLiteral("DELETE FROM sessions WHERE expires_at < ?"), {forgetBefore});
    return true;
}

// Moves the start of the user's sessions back by ms and leaves the expiry alone. With the default
// freshLoginSeconds of 600, ageing a new session by 601000 ms takes it past that limit while it
// otherwise stays valid.
bool ageSessions(qint64 userId, qint64 ms) {
    return db::run(QStringLiteral("UPDATE sessions SET created_at = created_at - ? WHERE "
                                  "user_id = ?"),
                   {ms, userId});
}

// Overwrites the expiry but keeps the rows, so session() still returns them and the caller's own
// comparison with the clock decides whether they have ended.
bool expireSessions(qint64 userId, qint64 at) {
    return db::run(QStringLiteral("UPDATE sessions SET expires_at = ? WHERE user_id = ?"),
                   {at, userId});
}

// ---- password recovery -------------------------------------------------------------------

std::optional<RecoveryToken> recoveryToken(const QByteArray &tokenHash) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT user_id, code_hash, attempts, verified, expires_at FROM "
                                 "recovery_tokens WHERE token_hash = ?"),
                  {tokenHash}) ||
        !q.next())
        return std::nullopt;
    return RecoveryToken{q.value(0).toLongLong(), q.value(1).toByteArray(), q.value(2).toInt(),
                         q.value(3).toBool(), q.value(4).toLongLong()};
}

// Has three answers: true, false, and nullopt when the query failed. A failure must not pass for
// "none", because starting a new recovery deletes the tokens the user already has. A token that
// expires exactly at now no longer counts as live.
std::optional<bool> hasLiveRecovery(qint64 userId, qint64 now) {
    QSqlQuery q;
    if (!db::exec(
            q, QStringLiteral("SELECT 1 FROM recovery_tokens WHERE user_id = ? AND expires_at > ?"),
            {userId, now}))
        return std::nullopt;
    return q.next();
}

// Gives a further token the code and expiry of a recovery already under way, so the code sent
// earlier works with it and no new message is queued. LIMIT 1 is enough because the user's live
// rows are copies with the same code and expiry. The tries and the verified flag are not copied
// and take the table's defaults. Without a live recovery the SELECT is empty: nothing is inserted
// and the answer is still true, so ask hasLiveRecovery first.
bool addRecoveryToken(qint64 userId, const QByteArray &tokenHash, qint64 now) {
    return db::run(QStringLiteral("INSERT INTO recovery_tokens (token_hash, user_id, code_hash, "
                                  "expires_at) SELECT ?, user_id, code_hash, expires_at FROM "
                                  "recovery_tokens WHERE user_id = ? AND expires_at > ? LIMIT 1"),
                   {tokenHash, userId, now});
}

// Replaces the user's earlier tokens with a new one and queues the message with its code, all or
// nothing. Otherwise a user could be sent a code that no token accepts, or lose the old token
// without getting a new one. The token row holds the hash of the code, while the outbox row needs
// the code itself for the message text.
bool startRecovery(qint64 userId, const QByteArray &tokenHash, const QByteArray &codeHash,
                   qint64 expiresAt, const QString &email, const QString &code, qint64 now) {
    Transaction t;
    return db::run(QStringLiteral("DELETE FROM recovery_tokens WHERE user_id = ?"), {userId}) &&
           db::run(QStringLiteral("INSERT INTO recovery_tokens (token_hash, user_id, code_hash, "
                                  "expires_at) VALUES (?, ?, ?, ?)"),
                   {tokenHash, userId, codeHash, expiresAt}) &&
           db::run(QStringLiteral("INSERT INTO outbox (channel, recipient, purpose, code, "
                                  "created_at) VALUES ('email', ?, 'password-recovery', ?, ?)"),
                   {email, code, now}) &&
           t.commit();
}

// The addition is done inside the UPDATE, so no earlier read of the counter is needed. Tries are
// counted per token, not per user, and an unknown hash changes nothing yet still answers true.
bool countRecoveryTry(const QByteArray &tokenHash) {
    return db::run(
        QStringLiteral("UPDATE recovery_tokens SET attempts = attempts + 1 WHERE token_hash = ?"),
        {tokenHash});
}

bool markRecoveryVerified(const QByteArray &tokenHash) {
    return db::run(QStringLiteral("UPDATE recovery_tokens SET verified = 1 WHERE token_hash = ?"),
                   {tokenHash});
}

// Looks at the flag alone. Whether the token has expired is a separate question that recoveryToken
// answers.
bool isRecoveryVerified(const QByteArray &tokenHash) {
    return exists(
        QStringLiteral("SELECT 1 FROM recovery_tokens WHERE token_hash = ? AND verified = 1"),
        {tokenHash});
}

// Sets the password, drops the user's recovery tokens so that the code can't be used again, and
// ends every session. Unlike changePassword it keeps none, as the person recovering an account has
// no session to hold on to. A failure at one step undoes the others.
bool finishRecovery(qint64 userId, const crypto::PasswordHash &hash) {
    Transaction t;
    return setPasswordHash(userId, hash) &&
           db::run(QStringLiteral("DELETE FROM recovery_tokens WHERE user_id = ?"), {userId}) &&
           db::run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId}) &&
           t.commit();
}

// ---- outbox ------------------------------------------------------------------------------

bool queuePhonePin(const QString &phone, const QString &pin, qint64 now) {
    return db::insert(QStringLiteral("INSERT INTO outbox (channel, recipient, purpose, code, "
                                     "created_at) VALUES ('phone', ?, 'phone-confirm', ?, ?)"),
                      {phone, pin, now}) >= 0;
}

QList<OutboxEntry> outbox() {
    QList<OutboxEntry> out;
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT channel, recipient, purpose, code, created_at FROM "
                                   "outbox ORDER BY id")))
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), q.value(4).toLongLong()});
    return out;
}

// ---- catalogue ---------------------------------------------------------------------------

namespace {

// Shared reader for the catalogue lists. Each SELECT passed in must start with id and title; fill
// then reads what the table has beyond those, from column 2 on. Fields that fill does not touch
// keep their defaults. A failed query gives an empty list.
QList<CatalogueItemRow> items(const QString &sql,
                              const std::function<void(CatalogueItemRow &, QSqlQuery &)> &fill) {
    QList<CatalogueItemRow> out;
    QSqlQuery q;
    if (!db::exec(q, sql))
        return out;
    while (q.next()) {
        CatalogueItemRow item;
        item.id = q.value(0).toInt();
        item.title = q.value(1).toString();
        fill(item, q);
        out.append(item);
    }
    return out;
}

// Fits only queries that have eng_title and de_title as columns 2 and 3. collections() reads its
// own columns because it selects ch_title in third place after the id.
void threeTitles(CatalogueItemRow &i, QSqlQuery &q) {
    i.engTitle = q.value(2).toString();
    i.deTitle = q.value(3).toString();
}

} // namespace

QList<CatalogueItemRow> libraries() {
    return items(QStringLiteral("SELECT id, title, stems_allowed FROM libraries ORDER BY id"),
                 [](CatalogueItemRow &i, QSqlQuery &q) { i.stemsAllowed = q.value(2).toBool(); });
}

QList<CatalogueItemRow> packs() {
    return items(QStringLiteral("SELECT id, title, library_id FROM packs ORDER BY id"),
                 [](CatalogueItemRow &i, QSqlQuery &q) { i.libraryId = q.value(2).toInt(); });
}

QList<CatalogueItemRow> tags() {
    return items(QStringLiteral("SELECT id, title, eng_title, de_title, super_tag_id, in_tree "
                                "FROM tags ORDER BY id"),
                 [](CatalogueItemRow &i, QSqlQuery &q) {
                     threeTitles(i, q);
                     // A tag without a super tag holds NULL here, which reads as 0.
                     // addTaxonomyItem does the reverse and writes 0 as NULL.
                     i.superTagId = q.value(4).toInt();
                     i.inTree = q.value(5).toBool();
                 });
}

QList<CatalogueItemRow> superTags() {
    return items(QStringLiteral("SELECT id, title, eng_title, de_title, ch_title, decor FROM "
                                "super_tags ORDER BY id"),
                 [](CatalogueItemRow &i, QSqlQuery &q) {
                     threeTitles(i, q);
                     i.chTitle = q.value(4).toString();
                     i.decor = q.value(5).toString();
                 });
}

QList<CatalogueItemRow> moods() {
    return items(
        QStringLiteral("SELECT id, title, eng_title, de_title, in_tree FROM moods ORDER BY id"),
        [](CatalogueItemRow &i, QSqlQuery &q) {
            threeTitles(i, q);
            i.inTree = q.value(4).toBool();
        });
}

QList<CatalogueItemRow> genres() {
    return items(
        QStringLiteral("SELECT id, title, eng_title, de_title, decor FROM genres ORDER BY id"),
        [](CatalogueItemRow &i, QSqlQuery &q) {
            threeTitles(i, q);
            i.decor = q.value(4).toString();
        });
}

QList<CatalogueItemRow> collections() {
    return items(QStringLiteral("SELECT id, title, eng_title, ch_title, decor FROM collections "
                                "ORDER BY id"),
                 [](CatalogueItemRow &i, QSqlQuery &q) {
                     i.engTitle = q.value(2).toString();
                     i.chTitle = q.value(3).toString();
                     i.decor = q.value(4).toString();
                 });
}

// There is no ORDER BY, unlike in the other catalogue lists, so callers can't count on an order.
QList<QPair<int, QString>> kinds() {
    QList<QPair<int, QString>> out;
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT id, title FROM kinds")))
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// Hands over one track at a time, in id order, instead of building a list, so the text and peaks
// of the whole catalogue are not held here at once. The reference given to visit is good only
// during that call; copy what must outlive it. False means that the query did not start and visit
// was never called.
bool forEachTrack(const std::function<void(const TrackRow &)> &visit) {
    QSqlQuery q;
    // Has to be set before the query runs. It tells Qt that rows are read once from first to last,
    // so it need not cache them for moving back.
    q.setForwardOnly(true);
    if (!db::exec(
            q, QStringLiteral(
                   "SELECT t.id, t.title, t.description_ru, t.description_en, t.description_de, "
                   "t.lang_id, t.kind_id, t.library_id, t.pack_id, t.duration_ms, t.sample_rate, "
                   "t.bitdepth, t.channels, t.bitrate_string, t.bpm, t.musical_key, "
                   "t.ai_generated, t.soundtrack_id, s.title, s.ext, s.peaks FROM tracks t JOIN "
                   "soundtracks s ON s.id = t.soundtrack_id ORDER BY t.id")))
        return false;
    while (q.next()) {
        TrackRow t;
        t.id = q.value(0).toInt();
        t.title = q.value(1).toString();
        // Columns 2, 3 and 4 are the Russian, English and German texts and go to indexes 0, 1 and
        // 2, the same order in which addTrack writes them.
        for (int i = 0; i < 3; ++i)
            t.description[i] = q.value(2 + i).toString();
        t.langId = q.value(5).toInt();
        t.kindId = q.value(6).toInt();
        t.libraryId = q.value(7).toInt();
        t.packId = q.value(8).toInt();
        t.durationMs = q.value(9).toLongLong();
        t.sampleRate = q.value(10).toInt();
        t.bitdepth = q.value(11).toInt();
        t.channels = q.value(12).toInt();
        t.bitrate = q.value(13).toString();
        t.bpm = q.value(14).toDouble();
        t.musicalKey = q.value(15).toString();
        // Kept as the raw variant, so that NULL stays distinct from 0; toBool() would turn both
        // into false.
        t.aiGenerated = q.value(16);
        t.soundtrackId = q.value(17).toInt();
        t.soundtrackTitle = q.value(18).toString();
        t.ext = q.value(19).toString();
        // The peaks are stored as text and passed on as UTF-8 bytes, the reverse of the conversion
        // in addSoundtrack.
        t.peaks = q.value(20).toString().toUtf8();
        visit(t);
    }
    return true;
}

// Answers (track id, item id) pairs sorted by track, the order in which forEachTrack visits
// tracks, so all links of one track stand next to each other.
QList<QPair<int, int>> trackLinks(TrackLink link) {
    QString sql;
    switch (link) {
    case TrackLink::Tag:
        sql = QStringLiteral("SELECT track_id, tag_id FROM track_tags ORDER BY track_id, tag_id");
        break;
    // Moods have an order within a track, so position comes before the mood id, which only settles
    // ties.
    case TrackLink::Mood:
        sql = QStringLiteral(
            "SELECT track_id, mood_id FROM track_moods ORDER BY track_id, position, mood_id");
        break;
    case TrackLink::Genre:
        sql = QStringLiteral(
            "SELECT track_id, genre_id FROM track_genres ORDER BY track_id, genre_id");
        break;
    case TrackLink::Collection:
        sql = QStringLiteral(
            "SELECT track_id, collection_id FROM collection_tracks ORDER BY track_id");
        break;
    }
    QList<QPair<int, int>> out;
    QSqlQuery q;
    q.setForwardOnly(true);
    if (db::exec(q, sql))
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toInt()});
    return out;
}

int trackCount() {
    return db::scalar(QStringLiteral("SELECT COUNT(*) FROM tracks")).toInt();
}

// ---- soundtracks and statistics ----------------------------------------------------------

std::optional<SoundtrackFile> soundtrackFile(int id) {
    QSqlQuery q;
    if (!db::exec(q, QStringLiteral("SELECT path, ext, title FROM soundtracks WHERE id = ?"),
                  {id}) ||
        !q.next())
        return std::nullopt;
    return SoundtrackFile{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

std::optional<SoundtrackRecord> soundtrackRecord(int id) {
    QSqlQuery q;
    if (!db::exec(q, QStringLiteral("SELECT id, title, ext, peaks FROM soundtracks WHERE id = ?"),
                  {id}) ||
        !q.next())
        return std::nullopt;
    return SoundtrackRecord{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toByteArray()};
}

bool soundtrackExists(int id) {
    return exists(QStringLiteral("SELECT id FROM soundtracks WHERE id = ?"), {id});
}

// The kind is free text here, but downloadHistory finds only rows written as 'download', so that
// spelling must stay the same in both places.
bool recordStatistic(qint64 userId, int soundtrackId, const QString &kind, qint64 at) {
    return db::run(QStringLiteral("INSERT INTO statistics (user_id, soundtrack_id, kind, at) "
                                  "VALUES (?, ?, ?, ?)"),
                   {userId, soundtrackId, kind, at});
}

// Downloads are recorded per soundtrack, and the join turns them into track ids. Repeated
// downloads collapse to the latest: times 100 and 300 give one entry with 300. Tracks that share a
// soundtrack are all listed. The limit of 500 applies after the grouping, so it counts tracks, not
// downloads.
QList<QPair<int, qint64>> downloadHistory(qint64 userId) {
    return timedIds(QStringLiteral("SELECT t.id, MAX(s.at) AS last FROM statistics s JOIN tracks "
                                   "t ON t.soundtrack_id = s.soundtrack_id WHERE s.user_id = ? "
                                   "AND s.kind = 'download' GROUP BY t.id ORDER BY last DESC "
                                   "LIMIT 500"),
                    {userId});
}

// ---- the user's lists --------------------------------------------------------------------

QList<SetRow> sets(qint64 userId) {
    QList<SetRow> out;
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT id, name, created_at FROM sets WHERE user_id = ? ORDER "
                                 "BY created_at DESC, id DESC"),
                  {userId}))
        return out;
    while (q.next()) {
        SetRow s{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(), {}};
        // Runs on a query object of its own while q is still partway through its rows; reusing q
        // here would end the outer loop.
        s.tracks = timedIds(QStringLiteral("SELECT track_id, added_at FROM set_tracks WHERE "
                                           "set_id = ? ORDER BY added_at DESC"),
                            {s.id});
        out.append(s);
    }
    return out;
}

std::optional<qint64> createSet(qint64 userId, const QString &name, const QString &shareToken,
                                qint64 now) {
    const qint64 id = db::insert(QStringLiteral("INSERT INTO sets (user_id, name, share_token, "
                                                "created_at) VALUES (?, ?, ?, ?)"),
                                 {userId, name, shareToken, now});
    if (id < 0)
        return std::nullopt;
    return id;
}

// The user id in the WHERE clause is the ownership check. Another user's set and a missing set
// both give 0, so the answer does not reveal which it was.
std::optional<int> deleteSet(qint64 setId, qint64 userId) {
    return rowsChanged(QStringLiteral("DELETE FROM sets WHERE id = ? AND user_id = ?"),
                       {setId, userId});
}

// addToSet and removeFromSet take no user id, so this is the check to make before calling them for
// a user.
bool ownsSet(qint64 setId, qint64 userId) {
    return db::scalar(QStringLiteral("SELECT COUNT(*) FROM sets WHERE id = ? AND user_id = ?"),
                      {setId, userId})
               .toInt() > 0;
}

// Adding a track that is already in the set succeeds, keeps the first added_at and so leaves its
// place in the list alone.
bool addToSet(qint64 setId, qint64 trackId, qint64 now) {
    return db::run(QStringLiteral("INSERT INTO set_tracks (set_id, track_id, added_at) VALUES "
                                  "(?, ?, ?) ON CONFLICT DO NOTHING"),
                   {setId, trackId, now});
}

std::optional<int> removeFromSet(qint64 setId, qint64 trackId) {
    return rowsChanged(QStringLiteral("DELETE FROM set_tracks WHERE set_id = ? AND track_id = ?"),
                       {setId, trackId});
}

// nullopt covers a missing set, another user's set and a failed query alike.
std::optional<QString> shareToken(qint64 setId, qint64 userId) {
    const QVariant token =
        db::scalar(QStringLiteral("SELECT share_token FROM sets WHERE id = ? AND user_id = ?"),
                   {setId, userId});
    if (!token.isValid())
        return std::nullopt;
    return token.toString();
}

// The token alone selects the set, with no user involved, because the reader of a shared set need
// not be its owner. Only the name and the track ids go out; the owner, the set's id and the times
// are left behind.
std::optional<SharedSet> sharedSet(const QString &token) {
    QSqlQuery q;
    if (!db::exec(q, QStringLiteral("SELECT id, name FROM sets WHERE share_token = ?"), {token}) ||
        !q.next())
        return std::nullopt;
    SharedSet out{q.value(1).toString(), {}};
    // The times serve to put the newest additions first and are then dropped.
    for (const auto &t : timedIds(QStringLiteral("SELECT track_id, added_at FROM set_tracks "
                                                 "WHERE set_id = ? ORDER BY added_at DESC"),
                                  {q.value(0)}))
        out.trackIds.append(t.first);
    return out;
}

QList<QPair<int, qint64>> favourites(qint64 userId) {
    return timedIds(QStringLiteral("SELECT track_id, added_at FROM favorites WHERE user_id = ? "
                                   "ORDER BY added_at DESC"),
                    {userId});
}

// Marking a favourite twice succeeds and keeps the first time, so the track does not jump to the
// top of the list.
bool addFavourite(qint64 userId, qint64 trackId, qint64 now) {
    return db::run(QStringLiteral("INSERT INTO favorites (user_id, track_id, added_at) VALUES "
                                  "(?, ?, ?) ON CONFLICT DO NOTHING"),
                   {userId, trackId, now});
}

// True means that the statement ran, even if the track was not a favourite. removeFromSet reports
// the number of rows instead.
bool removeFavourite(qint64 userId, qint64 trackId) {
    return db::run(QStringLiteral("DELETE FROM favorites WHERE user_id = ? AND track_id = ?"),
                   {userId, trackId});
}

// ---- activity ----------------------------------------------------------------------------

QList<QPair<int, qint64>> listened(qint64 userId) {
    return timedIds(QStringLiteral("SELECT track_id, MAX(at) AS last FROM listens WHERE user_id "
                                   "= ? GROUP BY track_id ORDER BY last DESC LIMIT 200"),
                    {userId});
}

bool recordListen(qint64 userId, qint64 trackId, qint64 at) {
    return db::run(QStringLiteral("INSERT INTO listens (user_id, track_id, at) VALUES (?, ?, ?)"),
                   {userId, trackId, at});
}

QList<SearchRow> searches(qint64 userId) {
    QList<SearchRow> out;
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT id, title, at FROM searches WHERE user_id = ? ORDER BY "
                                 "at DESC, id DESC"),
                  {userId}))
        return out;
    while (q.next()) {
        SearchRow s{q.value(1).toString(), q.value(2).toLongLong(), {}};
        // Position is selected only so that the shared pair reader can be used. The order of the
        // list already expresses it, so only the track ids are kept.
        for (const auto &t : timedIds(QStringLiteral("SELECT track_id, position FROM "
                                                     "search_results WHERE search_id = ? ORDER "
                                                     "BY position"),
                                      {q.value(0)}))
            s.trackIds.append(t.first);
        out.append(s);
    }
    return out;
}

// Stores a search with the result page it showed and then trims the user's history, all in one
// transaction, so a search can't be left behind with its results missing. Both early returns rely
// on the rollback in Transaction's destructor.
bool recordSearch(qint64 userId, const QString &title, qint64 at, const QList<int> &page) {
    Transaction t;
    const qint64 searchId =
        db::insert(QStringLiteral("INSERT INTO searches (user_id, title, at) VALUES (?, ?, ?)"),
                   {userId, title, at});
    if (searchId < 0)
        return false;
    // A search that found nothing is still recorded. The check is needed because page[0] is read
    // right below.
    if (!page.isEmpty()) {
        // One statement for the whole page; only placeholders are repeated in its text.
        QString sql = QStringLiteral("INSERT INTO search_results (search_id, track_id, position) "
                                     "VALUES (?, ?, ?)");
        // Three values are bound per result, in the order of the placeholders. For search 5 and
        // the page [7, 9] the text ends in two groups and the values are 5, 7, 0, 5, 9, 1. SQLite
        // limits the bound values in one statement, so a page must stay well under a third of that
        // limit.
        QVariantList values = {searchId, page[0], 0};
        for (int i = 1; i < page.size(); ++i) {
            sql += QStringLiteral(", (?, ?, ?)");
            values << searchId << page[i] << i;
        }
        if (!db::run(sql, values))
            return false;
    }
    // Keeps the user's 50 newest searches by id, counting the one just added, and deletes the
    // older ones. The user id is bound twice because placeholders are positional; without the
    // outer test the DELETE would reach other users' searches.
    return db::run(QStringLiteral("DELETE FROM searches WHERE user_id = ? AND id NOT IN (SELECT "
                                  "id FROM searches WHERE user_id = ? ORDER BY id DESC LIMIT "
                                  "50)"),
                   {userId, userId}) &&
           t.commit();
}

// ---- licences and RAO reports ------------------------------------------------------------

std::optional<Contact> contact(qint64 userId) {
    QSqlQuery q;
    if (!db::exec(q, QStringLiteral("SELECT name, last_name, email FROM users WHERE id = ?"),
                  {userId}) ||
        !q.next())
        return std::nullopt;
    return Contact{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

// setId is a variant so that a null one can be stored as NULL, for an export that did not come
// from a set. The answer is the new row id, or -1 on failure.
qint64 recordLicenceExport(qint64 userId, int trackId, const QVariant &setId, qint64 at) {
    return db::insert(QStringLiteral("INSERT INTO licence_exports (user_id, track_id, set_id, "
                                     "at) VALUES (?, ?, ?, ?)"),
                      {userId, trackId, setId, at});
}

// The range includes from and excludes to, so neighbouring periods can share a boundary. With 1000
// to 2000 and 2000 to 3000, an export made at 2000 falls only into the second. The id settles the
// order of exports made at the same time.
QList<QPair<qint64, int>> licenceExports(qint64 userId, qint64 from, qint64 to) {
    QList<QPair<qint64, int>> out;
    QSqlQuery q;
    if (db::exec(q,
                 QStringLiteral("SELECT at, track_id FROM licence_exports WHERE user_id = ? AND "
                                "at >= ? AND at < ? ORDER BY at, id"),
                 {userId, from, to}))
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toInt()});
    return out;
}

std::optional<Generation> generation(qint64 id) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT id, year, quarter, status, file_name, generated_at, "
                                 "created_at FROM rao_generations WHERE id = ?"),
                  {id}) ||
        !q.next())
        return std::nullopt;
    // The file name and the time of generation stay raw variants, because they can be NULL while a
    // report is pending and the caller may need to tell that from an empty value.
    return Generation{q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toInt(),
                      q.value(3).toString(),   q.value(4),         q.value(5),
                      q.value(6).toLongLong()};
}

QList<qint64> generationIds(qint64 userId) {
    QList<qint64> out;
    QSqlQuery q;
    if (db::exec(q,
                 QStringLiteral("SELECT id FROM rao_generations WHERE user_id = ? ORDER BY year "
                                "DESC, quarter DESC, created_at DESC"),
                 {userId}))
        while (q.next())
            out.append(q.value(0).toLongLong());
    return out;
}

// Finds just the id and leaves the rest to generation(), so the mapping from columns to fields
// exists in one place.
std::optional<Generation> generationFor(qint64 userId, int year, int quarter) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT id FROM rao_generations WHERE user_id = ? AND year = ? "
                                 "AND quarter = ?"),
                  {userId, year, quarter}) ||
        !q.next())
        return std::nullopt;
    return generation(q.value(0).toLongLong());
}

// Puts an existing report back in the pending queue. The old file name and path stay in the row,
// but finishedReport requires the status 'completed', so the old file is not handed out in the
// meantime.
bool restartGeneration(qint64 id) {
    return db::run(QStringLiteral("UPDATE rao_generations SET status = 'pending', generated_at = "
                                  "NULL, error = NULL WHERE id = ?"),
                   {id});
}

// Does not look for an earlier report on the same quarter. generationFor finds one, and
// restartGeneration reuses its row.
std::optional<qint64> createGeneration(qint64 userId, int year, int quarter, qint64 now) {
    const qint64 id = db::insert(QStringLiteral("INSERT INTO rao_generations (user_id, year, "
                                                "quarter, status, created_at) VALUES (?, ?, ?, "
                                                "'pending', ?)"),
                                 {userId, year, quarter, now});
    if (id < 0)
        return std::nullopt;
    return id;
}

// The status column is the work queue. createGeneration and restartGeneration put a report in,
// completeGeneration and failGeneration take it out. As it lives in the database, unfinished
// reports are found again after a restart of the service.
QList<qint64> pendingGenerations() {
    QList<qint64> out;
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT id FROM rao_generations WHERE status = 'pending'")))
        while (q.next())
            out.append(q.value(0).toLongLong());
    return out;
}

// Collects what is needed to build a report, with the user's names read now rather than when the
// report was asked for. The inner join gives nullopt if the user is gone.
std::optional<GenerationJob> generationJob(qint64 id) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT g.user_id, g.year, g.quarter, u.login, u.name, "
                                 "u.last_name FROM rao_generations g JOIN users u ON u.id = "
                                 "g.user_id WHERE g.id = ?"),
                  {id}) ||
        !q.next())
        return std::nullopt;
    return GenerationJob{q.value(0).toLongLong(), q.value(1).toInt(),    q.value(2).toInt(),
                         q.value(3).toString(),   q.value(4).toString(), q.value(5).toString()};
}

// Does not look at the status or the owner, so it can also give the path left from an earlier run.
// An empty string means that there is no path, no such row or a failed query. Use finishedReport
// to serve a user.
QString generationFilePath(qint64 id) {
    return db::scalar(QStringLiteral("SELECT file_path FROM rao_generations WHERE id = ?"), {id})
        .toString();
}

// Status, file name and path change in one statement, so a row can't be seen as completed before
// its new file is named. The file should therefore be in place before this call.
bool completeGeneration(qint64 id, const QString &fileName, const QString &filePath, qint64 at) {
    return db::run(QStringLiteral("UPDATE rao_generations SET status = 'completed', file_name = "
                                  "?, file_path = ?, error = NULL, generated_at = ? WHERE id = ?"),
                   {fileName, filePath, at, id});
}

// Leaves the file columns and generated_at as they were; restartGeneration clears the error text
// for a new try.
bool failGeneration(qint64 id, const QString &error) {
    return db::run(
        QStringLiteral("UPDATE rao_generations SET status = 'failed', error = ? WHERE id = ?"),
        {error, id});
}

// Gives one and the same answer for a failed query, an unknown id, another user's report and one
// that is not completed. The order of the conditions matters: the status can be read only once
// next() has moved to a row.
std::optional<ReportFile> finishedReport(qint64 id, qint64 userId) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT status, file_name, file_path FROM rao_generations WHERE "
                                 "id = ? AND user_id = ?"),
                  {id, userId}) ||
        !q.next() || q.value(0).toString() != u"completed")
        return std::nullopt;
    return ReportFile{q.value(1).toString(), q.value(2).toString()};
}

// ---- notifications -----------------------------------------------------------------------

namespace {

// Both queries that use this must select id, user_id, type, title and body in that order. The last
// three stay raw variants, so a NULL is passed on as such.
QList<Notification> notifications(const QString &sql, const QVariantList &values) {
    QList<Notification> out;
    QSqlQuery q;
    if (db::exec(q, sql, values))
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2), q.value(3),
                        q.value(4)});
    return out;
}

} // namespace

qint64 addNotification(qint64 userId, const QString &type, const QString &title,
                       const QString &body, qint64 at) {
    return db::insert(QStringLiteral("INSERT INTO notifications (user_id, type, title, body, "
                                     "created_at) VALUES (?, ?, ?, ?, ?)"),
                      {userId, type, title, body, at});
}

// Dismissed notifications count too, so this tells whether the user was ever given one that is
// still stored, not whether one is waiting.
bool hasNotifications(qint64 userId) {
    return db::scalar(QStringLiteral("SELECT COUNT(*) FROM notifications WHERE user_id = ?"),
                      {userId})
               .toInt() > 0;
}

QList<Notification> pendingNotifications(qint64 userId) {
    return notifications(QStringLiteral("SELECT id, user_id, type, title, body FROM "
                                        "notifications WHERE user_id = ? AND dismissed_at IS "
                                        "NULL ORDER BY id"),
                         {userId});
}

// The test for NULL keeps the time of the first dismissal. A second call matches nothing and
// answers 0, as does another user's notification, while nullopt means that the statement failed.
std::optional<int> dismissNotification(qint64 id, qint64 userId, qint64 at) {
    return rowsChanged(QStringLiteral("UPDATE notifications SET dismissed_at = ? WHERE id = ? AND "
                                      "user_id = ? AND dismissed_at IS NULL"),
                       {at, id, userId});
}

// Covers every user, so the caller sorts entries by their user id. It works as a cursor: after
// seeing up to 41, pass 41 and get 42 and later, in order. Dismissed ones are included.
QList<Notification> notificationsAfter(qint64 id) {
    return notifications(QStringLiteral("SELECT id, user_id, type, title, body FROM "
                                        "notifications WHERE id > ? ORDER BY id"),
                         {id});
}

// MAX over an empty table is NULL, which COALESCE turns into 0. A reader that starts from this
// value gets only notifications added later through notificationsAfter.
qint64 lastNotificationId() {
    return db::scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM notifications"))
        .toLongLong();
}

// ---- client error reports ----------------------------------------------------------------

bool addClientError(const ClientError &r) {
    return db::run(QStringLiteral("INSERT INTO client_errors (user_id, platform, app_version, "
                                  "message, stack_trace, fatal, received_at, size) VALUES (?, ?, "
                                  "?, ?, ?, ?, ?, ?)"),
                   {r.userId, r.platform, r.appVersion, r.message, r.stackTrace, r.fatal ? 1 : 0,
                    r.receivedAt, r.size});
}

qint64 clientErrorBytes() {
    return db::scalar(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM client_errors"))
        .toLongLong();
}

// Adds up sizes from the newest report back and deletes the first one that takes the total over
// cap, with everything older. Say ids 1, 2 and 3 have sizes 40, 30 and 50 and cap is 100: the
// totals are 50 at id 3, 80 at id 2 and 120 at id 1, so only id 1 goes. If no total exceeds cap,
// the inner SELECT gives NULL, which no id compares to, and nothing is deleted. A newest report
// larger than cap empties the table.
void trimClientErrors(qint64 cap) {
    db::run(QStringLiteral("DELETE FROM client_errors WHERE id <= (SELECT id FROM (SELECT id, "
                           "SUM(size) OVER (ORDER BY id DESC) AS total FROM client_errors) WHERE "
                           "total > ? ORDER BY id DESC LIMIT 1)"),
            {cap});
}

QList<ClientError> clientErrors() {
    QList<ClientError> out;
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT platform, app_version, message, stack_trace, fatal "
                                   "FROM client_errors ORDER BY id")))
        while (q.next()) {
            // The user, the time of receipt and the size are not selected and keep their defaults,
            // so an entry from this list is not complete enough to be stored again.
            ClientError e;
            e.platform = q.value(0).toString();
            e.appVersion = q.value(1).toString();
            e.message = q.value(2).toString();
            e.stackTrace = q.value(3).toString();
            e.fatal = q.value(4).toBool();
            out.append(e);
        }
    return out;
}

// ---- catalogue import ----------------------------------------------------------------------

namespace {

// Genre leaves the switch and is answered by the last line, which gives every path a return value.
// A new kind needs a case of its own here and in addTaxonomyItem, or it would be treated as a
// genre.
QString taxonomyTable(Taxonomy kind) {
    switch (kind) {
    case Taxonomy::SuperTag:
        return QStringLiteral("super_tags");
    case Taxonomy::Tag:
        return QStringLiteral("tags");
    case Taxonomy::Mood:
        return QStringLiteral("moods");
    case Taxonomy::Genre:
        break;
    }
    return QStringLiteral("genres");
}

// Narrows the row id to int, the type that catalogue ids have in these structs. The -1 for a
// failed INSERT survives the conversion.
int newId(const QString &sql, const QVariantList &values) {
    return int(db::insert(sql, values));
}

} // namespace

// Matches the name against the Russian, English and German titles and takes the lowest id if
// several fit. No match gives an invalid variant, which becomes 0. NOCASE folds only ASCII
// letters: "rock" finds "Rock", but Cyrillic names have to match in case as well.
int taxonomyId(Taxonomy kind, const QString &name) {
    // The table name is one of four constants, never outside input.
    return db::scalar(QStringLiteral("SELECT id FROM %1 WHERE title = ? COLLATE NOCASE OR "
                                     "eng_title = ? COLLATE NOCASE OR de_title = ? COLLATE "
                                     "NOCASE ORDER BY id LIMIT 1")
                          .arg(taxonomyTable(kind)),
                      {name, name, name})
        .toInt();
}

// Writes only the fields that the kind's table has: chTitle is stored for super tags alone, and
// decor for super tags and genres. Other fields set by the caller are dropped without notice. The
// answer is the new id or -1.
int addTaxonomyItem(Taxonomy kind, const CatalogueItemRow &i) {
    switch (kind) {
    case Taxonomy::SuperTag:
        return newId(QStringLiteral("INSERT INTO super_tags (title, eng_title, de_title, "
                                    "ch_title, decor) VALUES (?, ?, ?, ?, ?)"),
                     {i.title, i.engTitle, i.deTitle, i.chTitle, i.decor});
    case Taxonomy::Tag:
        // A super tag id of 0 or less means that the tag has none, and is stored as NULL instead
        // of as a reference to a row that does not exist.
        return newId(
            QStringLiteral("INSERT INTO tags (title, eng_title, de_title, super_tag_id, "
                           "in_tree) VALUES (?, ?, ?, ?, ?)"),
            {i.title, i.engTitle, i.deTitle,
             i.superTagId > 0 ? QVariant(i.superTagId) : QVariant(QMetaType(QMetaType::Int)),
             i.inTree ? 1 : 0});
    case Taxonomy::Mood:
        return newId(QStringLiteral("INSERT INTO moods (title, eng_title, de_title, in_tree) "
                                    "VALUES (?, ?, ?, ?)"),
                     {i.title, i.engTitle, i.deTitle, i.inTree ? 1 : 0});
    case Taxonomy::Genre:
        break;
    }
    return newId(QStringLiteral("INSERT INTO genres (title, eng_title, de_title, decor) VALUES "
                                "(?, ?, ?, ?)"),
                 {i.title, i.engTitle, i.deTitle, i.decor});
}

// Compares with the two titles searched here, ignoring ASCII case; the Chinese title is not
// searched. 0 means not found, and addCollection can then create it.
int collectionId(const QString &name) {
    return db::scalar(QStringLiteral("SELECT id FROM collections WHERE title = ? COLLATE NOCASE "
                                     "OR eng_title = ? COLLATE NOCASE"),
                      {name, name})
        .toInt();
}

int addCollection(const CatalogueItemRow &i) {
    return newId(QStringLiteral("INSERT INTO collections (title, eng_title, ch_title, decor) "
                                "VALUES (?, ?, ?, ?)"),
                 {i.title, i.engTitle, i.chTitle, i.decor});
}

int libraryId(const QString &title) {
    return db::scalar(QStringLiteral("SELECT id FROM libraries WHERE title = ?"), {title}).toInt();
}

int addLibrary(const QString &title, bool stemsAllowed) {
    return newId(QStringLiteral("INSERT INTO libraries (title, stems_allowed) VALUES (?, ?)"),
                 {title, stemsAllowed ? 1 : 0});
}

// Different libraries may have packs with the same title, so both values are needed to pick one.
// The library must be found or added first to have its id. 0 means that there is no such pack.
int packId(const QString &title, int libraryId) {
    return db::scalar(QStringLiteral("SELECT id FROM packs WHERE title = ? AND library_id = ?"),
                      {title, libraryId})
        .toInt();
}

int addPack(const QString &title, int libraryId) {
    return newId(QStringLiteral("INSERT INTO packs (title, library_id) VALUES (?, ?)"),
                 {title, libraryId});
}

// The peaks arrive as UTF-8 bytes and are stored as text. The returned id goes into
// TrackRow::soundtrackId, so a soundtrack has to be added before the track that uses it.
qint64 addSoundtrack(const QString &title, const QString &ext, const QString &path, qint64 size,
                     const QByteArray &peaks) {
    return db::insert(QStringLiteral("INSERT INTO soundtracks (title, ext, path, size, peaks) "
                                     "VALUES (?, ?, ?, ?, ?)"),
                      {title, ext, path, size, QString::fromUtf8(peaks)});
}

// Changes the path and the size together, because storedAudio reports them as a pair; a new path
// with the old size would describe the wrong file.
bool setSoundtrackFile(qint64 id, const QString &path, qint64 size) {
    return db::run(QStringLiteral("UPDATE soundtracks SET path = ?, size = ? WHERE id = ?"),
                   {path, size, id});
}

// Joins the file's data with the audio properties, which are kept on the track. A soundtrack that
// no track uses is therefore not found, and if several tracks share it, the properties come from
// whichever row is returned first.
std::optional<StoredAudio> storedAudio(int soundtrackId) {
    QSqlQuery q;
    if (!db::exec(q,
                  QStringLiteral("SELECT s.ext, s.path, s.size, s.peaks, t.duration_ms, "
                                 "t.sample_rate, t.channels, t.bitdepth FROM soundtracks s JOIN "
                                 "tracks t ON t.soundtrack_id = s.id WHERE s.id = ?"),
                  {soundtrackId}) ||
        !q.next())
        return std::nullopt;
    return StoredAudio{q.value(0).toString(),    q.value(1).toString(),   q.value(2).toLongLong(),
                       q.value(3).toByteArray(), q.value(4).toLongLong(), q.value(5).toInt(),
                       q.value(6).toInt(),       q.value(7).toInt()};
}

std::optional<int> soundtrackOfTrack(int trackId) {
    const QVariant v =
        db::scalar(QStringLiteral("SELECT soundtrack_id FROM tracks WHERE id = ?"), {trackId});
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

// The 18 values follow the column list exactly; a new column needs a name, a placeholder and a
// value in the same position. The id, soundtrackTitle, ext and peaks of the row are ignored: the
// first is assigned by the database and the others belong to the soundtrack. The creation time is
// taken here.
qint64 addTrack(const TrackRow &t) {
    return db::insert(
        QStringLiteral(
            "INSERT INTO tracks (title, description_ru, description_en, description_de, lang_id, "
            "kind_id, library_id, pack_id, duration_ms, sample_rate, bitdepth, channels, "
            "bitrate_string, bpm, musical_key, ai_generated, soundtrack_id, created_at) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {t.title, t.description[0], t.description[1], t.description[2], t.langId, t.kindId,
         t.libraryId, t.packId, t.durationMs, t.sampleRate, t.bitdepth, t.channels, t.bitrate,
         t.bpm, t.musicalKey, t.aiGenerated, t.soundtrackId, db::nowMs()});
}

// The position is stored for moods and ignored for the other kinds. Linking the same pair again
// succeeds without a change, so a repeated mood keeps the position it got first.
bool linkTrack(TrackLink link, qint64 trackId, int itemId, int position) {
    switch (link) {
    case TrackLink::Tag:
        return db::run(QStringLiteral("INSERT INTO track_tags (track_id, tag_id) VALUES (?, ?) ON "
                                      "CONFLICT DO NOTHING"),
                       {trackId, itemId});
    case TrackLink::Mood:
        return db::run(QStringLiteral("INSERT INTO track_moods (track_id, mood_id, position) "
                                      "VALUES (?, ?, ?) ON CONFLICT DO NOTHING"),
                       {trackId, itemId, position});
    case TrackLink::Genre:
        return db::run(QStringLiteral("INSERT INTO track_genres (track_id, genre_id) VALUES (?, "
                                      "?) ON CONFLICT DO NOTHING"),
                       {trackId, itemId});
    case TrackLink::Collection:
        break;
    }
    // This table takes the collection first, so the two values are swapped compared with the cases
    // above.
    return db::run(QStringLiteral("INSERT INTO collection_tracks (collection_id, track_id) VALUES "
                                  "(?, ?) ON CONFLICT DO NOTHING"),
                   {itemId, trackId});
}

// Gives the lowest ids, and fewer than count if there are fewer tracks. SQLite reads a negative
// LIMIT as no limit, so a negative count would return every track.
QList<int> firstTrackIds(int count) {
    QList<int> out;
    QSqlQuery q;
    if (db::exec(q, QStringLiteral("SELECT id FROM tracks ORDER BY id LIMIT ?"), {count}))
        while (q.next())
            out.append(q.value(0).toInt());
    return out;
}

} // namespace store
