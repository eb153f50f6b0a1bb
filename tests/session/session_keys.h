#pragma once

#include <QString>

// The names under which the secure store keeps the signed-in account.
inline const QString kUser = QStringLiteral("CACHED_ACCOUNT_USER");
inline const QString kSession = QStringLiteral("CACHED_ACCOUNT_SESSION");
inline const QString kRemember = QStringLiteral("CACHED_ACCOUNT_REMEMBER");
