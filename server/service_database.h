#pragma once

// The service's SQLite connection: opening, the versioned schema and the statement runner
// the store (service_store) is built on. Every value reaches SQL as a bound parameter. One
// connection per process, used from the main thread only.

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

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

qint64 nowMs();
// ISO-8601 UTC with milliseconds, the form of every date-time the service answers.
QString isoTime(qint64 ms);

} // namespace db
