/*
 * Wraps OpenSSL calls in functions that take and return Qt byte arrays and strings. Password
 * hashing builds on the random, PBKDF2 and comparison helpers, while both Ed25519 readers load the
 * PEM file anew on each call, so no key stays in memory between calls. ensureEd25519Key() has to
 * succeed once for a path before the other two can use it.
 */
#include "crypto_util.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>

namespace crypto {

// A failed draw returns an empty array instead of the uninitialised buffer, so callers can tell by
// isEmpty().
QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        return {};
    return out;
}

// The text is twice as long as `count`: 16 bytes give 32 characters.
QString randomHex(int count) {
    return QString::fromLatin1(randomBytes(count).toHex());
}

QString randomDigits(int digits) {
    QString out;
    while (out.size() < digits) {
        const QByteArray b = randomBytes(1);
        if (b.isEmpty())
            continue;
        const auto v = static_cast<unsigned char>(b[0]);
        // The 250 accepted values give each digit exactly 25 bytes: 137 becomes 7, while 253 is
        // drawn again. Without the cut, 0 to 5 would come up more often than 6 to 9.
        if (v >= 250) // keeps the digits uniform
            continue;
        out += QChar(u'0' + v % 10);
    }
    return out;
}

QByteArray sha256(const QByteArray &data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.constData(), size_t(data.size()), md, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(md), int(len));
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.constData(), key.size(),
         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), md, &len);
    return QByteArray(reinterpret_cast<const char *>(md), int(len));
}

// The sizes must match first because the comparison reads a.size() bytes from both. Its time does
// not depend on where the contents differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Uses - and _ in place of + and / and drops the padding, so 32 bytes become 43 characters.
QByteArray base64Url(const QByteArray &data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

static QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations) {
    QByteArray out(32, Qt::Uninitialized);
    PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                      reinterpret_cast<const unsigned char *>(salt.constData()), salt.size(),
                      iterations, EVP_sha256(), out.size(),
                      reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// The salt is fresh for each call, so equal passwords get different hashes. The iteration count is
// kept in the result because verification must repeat it exactly, even after the default changes.
PasswordHash hashPassword(const QString &password, int iterations) {
    PasswordHash h;
    h.salt = randomBytes(16);
    h.iterations = iterations;
    h.hash = pbkdf2(password.toUtf8(), h.salt, iterations);
    return h;
}

bool verifyPassword(const QString &password, const PasswordHash &stored) {
    // A default-constructed PasswordHash has 0 iterations and no salt, so an account without a
    // password hash matches nothing.
    if (stored.iterations <= 0 || stored.salt.isEmpty())
        return false;
    return constantTimeEquals(pbkdf2(password.toUtf8(), stored.salt, stored.iterations),
                              stored.hash);
}

namespace {
struct PkeyDeleter {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

PkeyPtr loadKey(const QString &path, QString *error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read signing key %1").arg(path);
        return nullptr;
    }
    const QByteArray pem = f.readAll();
    // The BIO reads straight from `pem` without copying it, so the array must outlive the BIO.
    BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // One branch covers unreadable PEM and keys of another type, since freeing a null key does
    // nothing.
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        if (error)
            *error = QStringLiteral("%1 is not an Ed25519 private key").arg(path);
        return nullptr;
    }
    return PkeyPtr(key);
}
} // namespace

// An existing file is only checked, never replaced: a wrong or damaged key gives false and stays
// on disk. A new key is generated in memory first.
bool ensureEd25519Key(const QString &path, QString *error) {
    if (QFile::exists(path))
        return bool(loadKey(path, error));
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    const bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        if (error)
            *error = QStringLiteral("key generation failed");
        return false;
    }
    PkeyPtr owned(key);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is
    // freed.
    const long len = BIO_get_mem_data(bio, &data);
    const QByteArray pem(data, int(len));
    BIO_free(bio);
    QFile f(path);
    // The key never exists on disk with wider permissions than the owner's.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(pem) != pem.size()) {
        if (error)
            *error = QStringLiteral("cannot write signing key %1").arg(path);
        return false;
    }
    return true;
}

QByteArray ed25519PublicKey(const QString &path, QString *error) {
    PkeyPtr key = loadKey(path, error);
    if (!key)
        return {};
    QByteArray out(32, Qt::Uninitialized);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t len = size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(out.data()),
                                    &len) != 1)
        return {};
    out.resize(int(len));
    return out;
}

QByteArray ed25519Sign(const QString &keyPath, const QByteArray &message, QString *error) {
    PkeyPtr key = loadKey(keyPath, error);
    if (!key)
        return {};
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    QByteArray sig(64, Qt::Uninitialized);
    size_t len = size_t(sig.size());
    // No digest is named because Ed25519 hashes the message itself, and it takes the whole message
    // in one call instead of in updates.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                                   reinterpret_cast<const unsigned char *>(message.constData()),
                                   size_t(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        if (error)
            *error = QStringLiteral("signing failed");
        return {};
    }
    sig.resize(int(len));
    return sig;
}

} // namespace crypto
