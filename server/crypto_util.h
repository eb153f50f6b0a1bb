#pragma once

// Small cryptographic helpers of the reference service, all on OpenSSL: secure random
// tokens, slow password hashes, request signatures and the engine file signature.

#include <QByteArray>
#include <QString>

namespace crypto {

// Bytes from the operating system's secure generator; empty only if OpenSSL fails.
QByteArray randomBytes(int count);
// Lower-case hex of `count` random bytes.
QString randomHex(int count);
// A decimal code of `digits` digits, uniformly drawn.
QString randomDigits(int digits);

QByteArray sha256(const QByteArray &data);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
QByteArray base64Url(const QByteArray &data);

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};

inline constexpr int kPasswordIterations = 210000;

PasswordHash hashPassword(const QString &password, int iterations = kPasswordIterations);
bool verifyPassword(const QString &password, const PasswordHash &stored);

// Ed25519 key kept as a PEM file with owner-only permissions.
bool ensureEd25519Key(const QString &path, QString *error);
// Raw 32-byte public key of the PEM private key at `path`; empty on failure.
QByteArray ed25519PublicKey(const QString &path, QString *error);
// Detached signature of `message`; empty on failure.
QByteArray ed25519Sign(const QString &keyPath, const QByteArray &message, QString *error);

} // namespace crypto
