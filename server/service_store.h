#pragma once

// Every question and change the service puts to its database, one named operation each.
// Routes, commands and the catalogue ask these; no SQL text lives anywhere else above the
// connection layer (service_database). Values reach SQL only as bound parameters. Reads
// answer an empty result or nullopt when the statement failed; changes answer false.
// Main thread only, like the connection.

#include "crypto_util.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace store {

// A transaction that rolls back unless committed. commit() is false when the commit
// failed (and was rolled back).
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool commit();

private:
    bool m_open = true;
};

// Whether the most recent failed change failed for want of space.
bool lastFailureWasFull();
// Test mode: every change fails as on a full disk, until switched off.
void setSimulatedFull(bool on);

// ---- settings ----------------------------------------------------------------------------
QString meta(const QString &key);
bool setMeta(const QString &key, const QString &value);
// Increments the catalogue revision so a running service reloads its catalogue.
void bumpCatalogueRevision();

// ---- failed attempts (wrong codes and the like), per kind and subject, kept two days -----
bool recordAttempt(const QString &kind, const QString &subject);
int attemptsSince(const QString &kind, const QString &subject, qint64 sinceMs);

// ---- users -------------------------------------------------------------------------------
struct NewUser {
    QString login;
    QString email;
    QString password;
    QString name;
    QString lastName;
    bool letters = false;
};
// Creates a user with a salted slow password hash (computed here unless `hash` is given);
// the error names the clash. `storageFailed` tells a failed write from a clash.
std::optional<qint64> createUser(const NewUser &user, QString *error,
                                 const crypto::PasswordHash *hash = nullptr,
                                 bool *storageFailed = nullptr);
bool setPassword(qint64 userId, const QString &password);
bool setPasswordHash(qint64 userId, const crypto::PasswordHash &hash);
std::optional<qint64> userIdByLogin(const QString &login);
std::optional<qint64> userIdByEmail(const QString &email);

struct Credentials {
    qint64 userId = 0;
    QString login; // as stored
    crypto::PasswordHash hash;
};
std::optional<Credentials> credentialsByLogin(const QString &login);
std::optional<crypto::PasswordHash> passwordHash(qint64 userId);
// Stores the new hash and ends every session of the user but `keptSessionHash`.
bool changePassword(qint64 userId, const crypto::PasswordHash &hash,
                    const QByteArray &keptSessionHash);

struct Profile {
    QString name;
    QString email;
    QString lastName;
    QString phone;
};
std::optional<Profile> profile(qint64 userId);
bool emailTakenByOther(const QString &email, qint64 userId);
// An empty e-mail is stored as none.
bool updateProfile(qint64 userId, const Profile &profile);
// Stores the profile and, in one transaction, a notice to the address it had before.
bool updateProfileTellingOldAddress(qint64 userId, const Profile &profile, const QString &oldEmail,
                                    qint64 now);
bool setPhone(qint64 userId, const QString &phone);

QList<QPair<int, QString>> languages();

// ---- sessions ----------------------------------------------------------------------------
struct Session {
    qint64 userId = 0;
    QString login;
    qint64 expiresAt = 0;
    qint64 createdAt = 0; // the login that opened it
};
std::optional<Session> session(const QByteArray &idHash);
// Also forgets sessions that expired before `forgetBefore`.
bool openSession(const QByteArray &idHash, qint64 userId, qint64 now, qint64 expiresAt,
                 qint64 forgetBefore);
bool expireSessions(qint64 userId, qint64 at);
// Test mode: makes the user's sessions look opened `ms` earlier.
bool ageSessions(qint64 userId, qint64 ms);

// ---- password recovery -------------------------------------------------------------------
struct RecoveryToken {
    qint64 userId = 0;
    QByteArray codeHash;
    int attempts = 0;
    bool verified = false;
    qint64 expiresAt = 0;
};
std::optional<RecoveryToken> recoveryToken(const QByteArray &tokenHash);
// Whether the user has a code that still lives; nullopt when that cannot be told.
std::optional<bool> hasLiveRecovery(qint64 userId, qint64 now);
// One more token for the user's live code, beside those already given: whoever asks
// again (the owner or a stranger who knows the e-mail) leaves the other tokens working.
bool addRecoveryToken(qint64 userId, const QByteArray &tokenHash, qint64 now);
// A new code for the user, and the e-mail that carries it in the outbox.
bool startRecovery(qint64 userId, const QByteArray &tokenHash, const QByteArray &codeHash,
                   qint64 expiresAt, const QString &email, const QString &code, qint64 now);
bool countRecoveryTry(const QByteArray &tokenHash);
bool markRecoveryVerified(const QByteArray &tokenHash);
bool isRecoveryVerified(const QByteArray &tokenHash);
// The new password, no more codes, no more sessions.
bool finishRecovery(qint64 userId, const crypto::PasswordHash &hash);

// ---- outbox (codes sent by e-mail or phone) -----------------------------------------------
bool queuePhonePin(const QString &phone, const QString &pin, qint64 now);
struct OutboxEntry {
    QString channel, recipient, purpose, code;
    qint64 createdAt = 0;
};
QList<OutboxEntry> outbox();

// ---- catalogue ---------------------------------------------------------------------------
struct CatalogueItemRow {
    int id = 0;
    QString title, engTitle, deTitle, chTitle, decor;
    int superTagId = 0;
    int libraryId = 0;
    bool stemsAllowed = true;
    bool inTree = false;
};
QList<CatalogueItemRow> libraries();
QList<CatalogueItemRow> packs();
QList<CatalogueItemRow> tags();
QList<CatalogueItemRow> superTags();
QList<CatalogueItemRow> moods();
QList<CatalogueItemRow> genres();
QList<CatalogueItemRow> collections();
QList<QPair<int, QString>> kinds();

struct TrackRow {
    int id = 0;
    QString title;
    QString description[3];
    int langId = 0, kindId = 0, libraryId = 0, packId = 0;
    qint64 durationMs = 0;
    int sampleRate = 0, bitdepth = 0, channels = 0;
    QString bitrate;
    double bpm = 0;
    QString musicalKey;
    QVariant aiGenerated; // null when unknown
    int soundtrackId = 0;
    QString soundtrackTitle, ext;
    // The soundtrack's peaks as stored (a JSON array).
    QByteArray peaks;
};
// Every track in id order; false when the catalogue cannot be read.
bool forEachTrack(const std::function<void(const TrackRow &)> &visit);
enum class TrackLink { Tag, Mood, Genre, Collection };
// (track, linked item) pairs, in the order the catalogue lists them.
QList<QPair<int, int>> trackLinks(TrackLink link);
int trackCount();

// ---- soundtracks and statistics ----------------------------------------------------------
struct SoundtrackFile {
    QString path; // relative to the media folder
    QString ext;
    QString title;
};
std::optional<SoundtrackFile> soundtrackFile(int id);
struct SoundtrackRecord {
    int id = 0;
    QString title, ext;
    QByteArray peaks; // JSON array
};
std::optional<SoundtrackRecord> soundtrackRecord(int id);
bool soundtrackExists(int id);
bool recordStatistic(qint64 userId, int soundtrackId, const QString &kind, qint64 at);
// Tracks of the user's downloads, last download first, with its time.
QList<QPair<int, qint64>> downloadHistory(qint64 userId);

// ---- the user's lists --------------------------------------------------------------------
struct SetRow {
    qint64 id = 0;
    QString name;
    qint64 createdAt = 0;
    QList<QPair<int, qint64>> tracks; // newest first, with the time each was added
};
QList<SetRow> sets(qint64 userId);
std::optional<qint64> createSet(qint64 userId, const QString &name, const QString &shareToken,
                                qint64 now);
// Rows changed, or nullopt when the change failed.
std::optional<int> deleteSet(qint64 setId, qint64 userId);
bool ownsSet(qint64 setId, qint64 userId);
// Adding a track that is already there keeps one entry.
bool addToSet(qint64 setId, qint64 trackId, qint64 now);
std::optional<int> removeFromSet(qint64 setId, qint64 trackId);
std::optional<QString> shareToken(qint64 setId, qint64 userId);
struct SharedSet {
    QString name;
    QList<int> trackIds; // newest first
};
std::optional<SharedSet> sharedSet(const QString &token);

QList<QPair<int, qint64>> favourites(qint64 userId);
bool addFavourite(qint64 userId, qint64 trackId, qint64 now);
bool removeFavourite(qint64 userId, qint64 trackId);

// ---- activity ----------------------------------------------------------------------------
// Tracks last listened to, newest first, with the time.
QList<QPair<int, qint64>> listened(qint64 userId);
bool recordListen(qint64 userId, qint64 trackId, qint64 at);
struct SearchRow {
    QString title;
    qint64 at = 0;
    QList<int> trackIds; // in the order found
};
QList<SearchRow> searches(qint64 userId);
// Stores a named search with its first page and keeps the user's last 50.
bool recordSearch(qint64 userId, const QString &title, qint64 at, const QList<int> &page);

// ---- licences and RAO reports ------------------------------------------------------------
struct Contact {
    QString name, lastName, email;
};
std::optional<Contact> contact(qint64 userId);
// Inside a Transaction; the new export's id, or -1.
qint64 recordLicenceExport(qint64 userId, int trackId, const QVariant &setId, qint64 at);
QList<QPair<qint64, int>> licenceExports(qint64 userId, qint64 from, qint64 to);

struct Generation {
    qint64 id = 0;
    int year = 0, quarter = 0;
    QString status;
    QVariant fileName; // null until finished
    QVariant generatedAt;
    qint64 createdAt = 0;
};
std::optional<Generation> generation(qint64 id);
QList<qint64> generationIds(qint64 userId);
std::optional<Generation> generationFor(qint64 userId, int year, int quarter);
bool restartGeneration(qint64 id);
std::optional<qint64> createGeneration(qint64 userId, int year, int quarter, qint64 now);
QList<qint64> pendingGenerations();
struct GenerationJob {
    qint64 userId = 0;
    int year = 0, quarter = 0;
    QString login, name, lastName;
};
std::optional<GenerationJob> generationJob(qint64 id);
QString generationFilePath(qint64 id);
bool completeGeneration(qint64 id, const QString &fileName, const QString &filePath, qint64 at);
bool failGeneration(qint64 id, const QString &error);
struct ReportFile {
    QString fileName, filePath;
};
// A finished report of the user.
std::optional<ReportFile> finishedReport(qint64 id, qint64 userId);

// ---- notifications -----------------------------------------------------------------------
struct Notification {
    qint64 id = 0;
    qint64 userId = 0;
    QVariant type, title, body; // each may be null
};
// The new notification's id, or -1.
qint64 addNotification(qint64 userId, const QString &type, const QString &title,
                       const QString &body, qint64 at);
bool hasNotifications(qint64 userId);
QList<Notification> pendingNotifications(qint64 userId);
std::optional<int> dismissNotification(qint64 id, qint64 userId, qint64 at);
QList<Notification> notificationsAfter(qint64 id);
qint64 lastNotificationId();

// ---- client error reports ----------------------------------------------------------------
struct ClientError {
    QVariant userId; // null when sent without a session
    QString platform, appVersion, message, stackTrace;
    bool fatal = false;
    qint64 receivedAt = 0;
    qint64 size = 0;
};
bool addClientError(const ClientError &report);
qint64 clientErrorBytes();
// Drops the oldest reports until the rest fit under `cap` bytes together.
void trimClientErrors(qint64 cap);
QList<ClientError> clientErrors();

// ---- catalogue import (the command-line tools) --------------------------------------------
enum class Taxonomy { SuperTag, Tag, Mood, Genre };
// The item whose Russian, English or German title is `name` (any case), or 0.
int taxonomyId(Taxonomy kind, const QString &name);
int addTaxonomyItem(Taxonomy kind, const CatalogueItemRow &item);
// The collection whose Russian or English title is `name` (any case), or 0.
int collectionId(const QString &name);
int addCollection(const CatalogueItemRow &item);
int libraryId(const QString &title);
int addLibrary(const QString &title, bool stemsAllowed);
int packId(const QString &title, int libraryId);
int addPack(const QString &title, int libraryId);

// A new soundtrack's id, or -1.
qint64 addSoundtrack(const QString &title, const QString &ext, const QString &path, qint64 size,
                     const QByteArray &peaks);
bool setSoundtrackFile(qint64 id, const QString &path, qint64 size);
struct StoredAudio {
    QString ext, path;
    qint64 size = 0;
    QByteArray peaks;
    qint64 durationMs = 0;
    int sampleRate = 0, channels = 0, bitdepth = 0;
};
// The audio of a soundtrack that a track already uses.
std::optional<StoredAudio> storedAudio(int soundtrackId);
std::optional<int> soundtrackOfTrack(int trackId);
// A new track's id, or -1. `row.id` is not read.
qint64 addTrack(const TrackRow &row);
bool linkTrack(TrackLink link, qint64 trackId, int itemId, int position = 0);
QList<int> firstTrackIds(int count);

} // namespace store
