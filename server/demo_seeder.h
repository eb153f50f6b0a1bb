#pragma once

// Fills a fresh database: the demo catalogue (real music and sound effects from Debian
// packages when installed, else synthesised tracks), the small synthetic catalogue the
// tests rely on, and their users.

#include <QString>

namespace seeding {

struct Account {
    QString login;
    QString password;
};

// The demo user's login and password: settings read from KORVALUNE_DEMO_USER and
// KORVALUNE_DEMO_PASSWORD, with defaults.
Account demoAccount();

// Imports the demo audio, analysing every file at once on all cores; `analysisCache` (may be
// empty) keeps each file's analysis by content hash, so seeding again decodes nothing.
bool seedDemo(const QString &mediaDir, const QString &analysisCache, QString *error);

// A catalogue of `tracks` short synthesised tracks (at least 45) sharing two audio files,
// with the fixed tags, moods, genres, libraries and collection the tests count on, and a
// user with the given login and password.
bool seedTest(const QString &mediaDir, int tracks, const Account &user, QString *error);

} // namespace seeding
