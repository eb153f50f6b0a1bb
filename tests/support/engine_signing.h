#pragma once

// The service's engine signing, for tests that place an engine in a folder themselves: an
// Ed25519 key that signs the SHA-512 digest of a file, and an engine signed the way a download
// leaves it (its signature beside it) under a key this process trusts, as the client trusts the
// service's key.
#include "core/services/audio_engine_provisioner.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <openssl/evp.h>

struct EngineSigningKey
{
    EngineSigningKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~EngineSigningKey() { EVP_PKEY_free(key); }
    EngineSigningKey(const EngineSigningKey &) = delete;
    EngineSigningKey &operator=(const EngineSigningKey &) = delete;

    QByteArray publicKey() const
    {
        QByteArray out(32, 0);
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<uchar *>(out.data()), &len);
        return out;
    }
    // The signature of a file whose bytes are `content`.
    QByteArray sign(const QByteArray &content) const
    {
        const QByteArray message = QCryptographicHash::hash(content, QCryptographicHash::Sha512);
        QByteArray sig(64, 0);
        size_t len = 64;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<uchar *>(sig.data()), &len,
                       reinterpret_cast<const uchar *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }
    EVP_PKEY *key = nullptr;
};

// Signs the engine at `executable` with a key made for the process, which from then on trusts
// it (KORVALUNE_ENGINE_PUBLIC_KEY, inherited by child processes too).
inline bool signInstalledEngine(const QString &executable)
{
    static const EngineSigningKey key;
    QFile program(executable);
    if (!program.open(QIODevice::ReadOnly))
        return false;
    QFile signature(AudioEngineProvisioner::signaturePath(executable));
    if (!signature.open(QIODevice::WriteOnly))
        return false;
    signature.write(key.sign(program.readAll()).toBase64());
    qputenv("KORVALUNE_ENGINE_PUBLIC_KEY", key.publicKey().toBase64());
    return true;
}
