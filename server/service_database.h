#pragma once

// The service's SQLite store: opening, the versioned schema and small query helpers.
// Every value reaches SQL as a bound parameter. One connection per process, used from
// the main thread only.

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

#include "crypto_util.h"

namespace db {

bool open(const QString &path, QString *error);
void close();

// Prepares and runs `sql` with positional values; on failure logs the statement and
// returns false (the query then carries the error).
bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
// Convenience: runs a statement and discards its rows.
bool run(const QString &sql, const QVariantList &values = {});
// First column of the first row, or an invalid variant.
QVariant scalar(const QString &sql, const QVariantList &values = {});
// Runs an INSERT and answers the new row id, or -1.
qint64 insert(const QString &sql, const QVariantList &values = {});

bool transaction();
// False when the commit failed; the transaction is then rolled back.
bool commit();
void rollback();

// Whether the most recent failed statement or commit failed for want of space.
bool lastFailureWasFull();
// Test mode: every write and commit fails as on a full disk, until switched off.
void setSimulatedFull(bool on);

// Failed attempts (wrong codes and the like) per kind and subject, kept two days.
bool recordAttempt(const QString &kind, const QString &subject);
int attemptsSince(const QString &kind, const QString &subject, qint64 sinceMs);

QString meta(const QString &key);
void setMeta(const QString &key, const QString &value);
// Increments the catalogue revision so a running service reloads its catalogue.
void bumpCatalogueRevision();

qint64 nowMs();
// ISO-8601 UTC with milliseconds, the form of every date-time the service answers.
QString isoTime(qint64 ms);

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

} // namespace db
