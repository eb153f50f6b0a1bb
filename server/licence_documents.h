#pragma once

// Builds the licence bundle: a ZIP with one licence and one music reference per track.

#include <QByteArray>
#include <QList>
#include <QString>

struct LicenceEntry {
    int trackId = 0;
    QString title;
    QString library;
    qint64 durationMs = 0;
    qint64 exportId = 0;
    QString licensee; // the user's full name, or the login when no name is set
    QString login;
    QString email;
    QString issuedAt; // ISO-8601
};

// Answers the archive bytes, or an empty array with `error` set.
QByteArray buildLicenceBundle(const QList<LicenceEntry> &entries, QString *error);
