#pragma once

// The service's SQLite store: opening, the versioned schema and small query helpers.
// Every value reaches SQL as a bound parameter. One connection per process, used from
// the main thread only.

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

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
bool commit();
void rollback();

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
// Creates a user with a salted slow password hash; the error names the clash.
std::optional<qint64> createUser(const NewUser &user, QString *error);
bool setPassword(qint64 userId, const QString &password);
std::optional<qint64> userIdByLogin(const QString &login);

} // namespace db
