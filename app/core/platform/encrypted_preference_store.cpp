/*
 * Keeps preferences as encrypted, authenticated strings in an ini file reached through
 * SettingsPreferenceStore. open() has to complete before any value is read or written: it settles
 * on one 64-byte key, from the system keychain, the key file or the random generator, and then
 * creates the value store. One half of the key encrypts with AES-256 in counter mode, the other
 * authenticates with HMAC-SHA256. Writing seals a value under its preference name; reading checks
 * the tag before decrypting, and a value that fails reads as absent.
 */
#include "core/platform/encrypted_preference_store.h"

#include "core/platform/logger.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kAesKeyBytes = 32;
constexpr int kMacKeyBytes = 32;
// One stored blob of 64 bytes holds both keys: bytes 0 to 31 encrypt, bytes 32 to 63 authenticate.
// Changing the size makes keys already stored count as damaged.
constexpr int kKeyBytes = kAesKeyBytes + kMacKeyBytes;
constexpr int kIvBytes = 16;
constexpr int kTagBytes = 32;
constexpr char kFormatPrefix[] = "v1:";
constexpr char kKeychainEntry[] = "preferences-key";
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Throws instead of returning weak bytes, so open() and setString() can throw too.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("the system random generator failed");
    return bytes;
}

// Counter mode is its own inverse: the same call encrypts and decrypts.
std::optional<QByteArray> aesCtr(const QByteArray &key, const QByteArray &iv,
                                 const QByteArray &in) {
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> ctx(EVP_CIPHER_CTX_new(),
                                                                    &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v) != 1)
        return std::nullopt;
    // The spare block covers what a cipher may write beyond its input; counter mode adds nothing.
    // Five bytes in give a 21-byte buffer, written = 5 and tail = 0, so the result is cut back to
    // 5.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_EncryptUpdate(ctx.get(), o, &written,
                          reinterpret_cast<const unsigned char *>(in.constData()),
                          static_cast<int>(in.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + written, &tail) != 1)
        return std::nullopt;
    out.truncate(written + tail);
    return out;
}

// The tag covers the key name too, so a value copied under another key is refused.
QByteArray tagFor(const QByteArray &macKey, const QString &name, const QByteArray &iv,
                  const QByteArray &cipherText) {
    QByteArray input("korvalune-preference-v1");
    // The zero bytes mark where the name begins and ends, so part of a name cannot pass for the
    // start of the IV.
    input.append('\0').append(name.toUtf8()).append('\0').append(iv).append(cipherText);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty result means failure; both callers compare the length with kTagBytes and so refuse
    // it.
    if (!HMAC(EVP_sha256(), macKey.constData(), static_cast<int>(macKey.size()),
              reinterpret_cast<const unsigned char *>(input.constData()),
              static_cast<size_t>(input.size()), digest, &length))
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

// Runs a keychain job to its end. The job is started only after the wait is armed, so a job
// that finishes at once is not missed.
QCoro::Task<void> runJob(QKeychain::Job *job) {
    bool finished = false;
    const QMetaObject::Connection early =
        QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    job->start();
    // If the job finished inside start(), its signal has already gone by and waiting for it here
    // would never end.
    if (!finished) {
        auto done = qCoro(job, &QKeychain::Job::finished);
        co_await done;
    }
    // The lambda writes to a local of this coroutine, and the job outlives the coroutine, so the
    // connection must be cut before the frame goes.
    QObject::disconnect(early);
}

using JobHolder = std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job *)>;

// Auto-delete is off because callers read the job's error and data after it has finished. Deletion
// is left to the event loop, since the coroutine may resume from inside the job's own signal.
JobHolder holdJob(QKeychain::Job *job) {
    job->setAutoDelete(false);
    return JobHolder(job, [](QKeychain::Job *j) { j->deleteLater(); });
}

} // namespace

EncryptedPreferenceStore::EncryptedPreferenceStore()
    : EncryptedPreferenceStore(Options{}) {}

EncryptedPreferenceStore::EncryptedPreferenceStore(Options options)
    : m_options(std::move(options)) {
    if (m_options.dataDir.isEmpty())
        m_options.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
// away.
EncryptedPreferenceStore::~EncryptedPreferenceStore() {
    // The key does not outlive the store in this process's memory.
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), static_cast<size_t>(m_key.size()));
}

QString EncryptedPreferenceStore::valuesPath() const {
    return m_options.dataDir + QStringLiteral("/secure_preferences.ini");
}

QString EncryptedPreferenceStore::keyFilePath() const {
    return m_options.dataDir + QStringLiteral("/secure_preferences.key");
}

// Tries the key sources in order: the keychain's key, the key file's key (moved into the keychain
// if that answers), then a new random key. With a new key, values sealed under an earlier one read
// as absent.
QCoro::Task<void> EncryptedPreferenceStore::open() {
    if (isOpen())
        co_return;
    QDir().mkpath(m_options.dataDir);

    KeychainAnswer keychain;
    if (m_options.useKeychain)
        keychain = co_await readKeychainKey();
    if (keychain.key) {
        m_key = *keychain.key;
        m_keySource = KeySource::Keychain;
    } else {
        const std::optional<QByteArray> fromFile = readKeyFile();
        if (keychain.answered) {
            // The keychain works but holds no key yet: move an earlier key file's key into it,
            // so values written while the keychain was away stay readable.
            const QByteArray key = fromFile ? *fromFile : randomBytes(kKeyBytes);
            if (co_await writeKeychainKey(key)) {
                m_key = key;
                m_keySource = KeySource::Keychain;
                // The file goes only after the keychain has accepted the key; removing it earlier
                // could lose the sole copy if the write failed.
                if (fromFile)
                    QFile::remove(keyFilePath());
            }
        }
        // Reached with a file key when the keychain is off, unavailable or refused the write; the
        // file then stays in place and in use.
        if (!isOpen() && fromFile) {
            m_key = *fromFile;
            m_keySource = KeySource::KeyFile;
        }
        if (!isOpen()) {
            m_key = randomBytes(kKeyBytes);
            if (writeKeyFile(m_key)) {
                m_keySource = KeySource::KeyFile;
            } else {
                // The key now exists in memory alone, so what this run stores cannot be decrypted
                // by the next one.
                m_keySource = KeySource::ThisRunOnly;
                logger().log(QStringLiteral("No place to keep the preference key (%1 is not "
                                            "writable); stored values last for this run only")
                                 .arg(keyFilePath()));
            }
        }
    }
    m_values = std::make_unique<SettingsPreferenceStore>(valuesPath());
}

QCoro::Task<EncryptedPreferenceStore::KeychainAnswer> EncryptedPreferenceStore::readKeychainKey() {
    auto *read = new QKeychain::ReadPasswordJob(m_options.keychainService);
    JobHolder job = holdJob(read);
    read->setKey(QString::fromLatin1(kKeychainEntry));
    co_await runJob(read);

    // `answered` says the keychain works, `key` that it held a usable key. A missing or wrongly
    // sized entry leaves answered true without a key, which makes open() write one. Any other
    // error leaves both unset, so open() does not try to write over an entry it could not read.
    KeychainAnswer answer;
    if (read->error() == QKeychain::NoError) {
        answer.answered = true;
        const QByteArray key = read->binaryData();
        if (key.size() == kKeyBytes)
            answer.key = key;
        else
            logger().log(QStringLiteral("The preference key in the system keychain is damaged; "
                                        "replacing it"));
    } else if (read->error() == QKeychain::EntryNotFound) {
        answer.answered = true;
    } else {
        logger().log(QStringLiteral("System keychain unavailable (%1); using the key file")
                         .arg(read->errorString()));
    }
    co_return answer;
}

// The key is taken by value: a coroutine keeps its parameters in its frame, so the bytes stay
// valid across the wait.
QCoro::Task<bool> EncryptedPreferenceStore::writeKeychainKey(QByteArray key) {
    auto *write = new QKeychain::WritePasswordJob(m_options.keychainService);
    JobHolder job = holdJob(write);
    write->setKey(QString::fromLatin1(kKeychainEntry));
    write->setBinaryData(key);
    co_await runJob(write);
    if (write->error() != QKeychain::NoError) {
        logger().log(QStringLiteral("Could not keep the preference key in the system keychain "
                                    "(%1); using the key file")
                         .arg(write->errorString()));
        co_return false;
    }
    co_return true;
}

std::optional<QByteArray> EncryptedPreferenceStore::readKeyFile() const {
    QFile file(keyFilePath());
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        logger().log(QStringLiteral("Cannot read the preference key file %1: %2")
                         .arg(file.fileName(), file.errorString()));
        return std::nullopt;
    }
    // Asks for one byte more than a key has, so an overlong file shows: 65 bytes come back and are
    // refused, where reading 64 would accept a truncated key.
    const QByteArray key = file.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes) {
        logger().log(QStringLiteral("The preference key file %1 is damaged; replacing it")
                         .arg(file.fileName()));
        return std::nullopt;
    }
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other permission bit triggers the narrowing: mode 0644 becomes 0600. The key is
    // still used.
    if (file.permissions() & kOthers) {
        file.setPermissions(kOwnerOnly);
        logger().log(QStringLiteral("The preference key file %1 was readable by others; access "
                                    "narrowed to its owner")
                         .arg(file.fileName()));
    }
    return key;
}

bool EncryptedPreferenceStore::writeKeyFile(const QByteArray &key) const {
    const QString path = keyFilePath();
    // NewOnly below refuses an existing name, so the old file has to go first. open() gets here
    // only when readKeyFile() gave no key.
    QFile::remove(path);
    QFile file(path);
    // Created owner-only from the first byte: no moment where others could read it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        logger().log(QStringLiteral("Cannot create the preference key file %1: %2")
                         .arg(path, file.errorString()));
        return false;
    }
    // QFile buffers, so a full disk may show only at the flush. A partial file is removed rather
    // than left as a damaged key.
    if (file.write(key) != key.size() || !file.flush()) {
        logger().log(QStringLiteral("Cannot write the preference key file %1: %2")
                         .arg(path, file.errorString()));
        file.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

void EncryptedPreferenceStore::requireOpen() const {
    if (!isOpen())
        throw std::logic_error("EncryptedPreferenceStore used before open() completed");
}

// Returns "v1:" followed by the Base64 of IV, cipher text and tag. The value "hi" gives 16 + 2 +
// 32 = 50 bytes, 68 Base64 characters and 71 in all. An empty string means failure and cannot be
// confused with a result, which has at least the prefix.
QString EncryptedPreferenceStore::encrypt(const QString &key, const QString &value) const {
    // Each value needs a fresh IV: in counter mode, two texts under the same key and IV share a
    // key stream, and combining them reveals their XOR.
    const QByteArray iv = randomBytes(kIvBytes);
    const std::optional<QByteArray> cipherText =
        aesCtr(m_key.left(kAesKeyBytes), iv, value.toUtf8());
    if (!cipherText)
        return {};
    const QByteArray tag = tagFor(m_key.mid(kAesKeyBytes), key, iv, *cipherText);
    if (tag.size() != kTagBytes)
        return {};
    return QString::fromLatin1(kFormatPrefix) +
           QString::fromLatin1(QByteArray(iv + *cipherText + tag).toBase64());
}

std::optional<QString> EncryptedPreferenceStore::decrypt(const QString &key,
                                                         const QString &stored) const {
    if (!stored.startsWith(QLatin1String(kFormatPrefix)))
        return std::nullopt;
    // sizeof counts the terminating null, so 4 - 1 = 3 characters are skipped. A stray character
    // refuses the whole value instead of being passed over.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(int(sizeof(kFormatPrefix)) - 1).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &raw = *decoded;
    // Keeps the length computed below from going negative; exactly 48 bytes means an empty cipher
    // text.
    if (raw.size() < kIvBytes + kTagBytes)
        return std::nullopt;
    const QByteArray iv = raw.left(kIvBytes);
    const QByteArray cipherText = raw.mid(kIvBytes, raw.size() - kIvBytes - kTagBytes);
    const QByteArray tag = raw.right(kTagBytes);
    const QByteArray expected = tagFor(m_key.mid(kAesKeyBytes), key, iv, cipherText);
    // The length is checked first because CRYPTO_memcmp reads kTagBytes from both sides. Its
    // running time does not depend on where the tags differ.
    if (expected.size() != kTagBytes ||
        CRYPTO_memcmp(expected.constData(), tag.constData(), kTagBytes) != 0)
        return std::nullopt;
    const std::optional<QByteArray> plain = aesCtr(m_key.left(kAesKeyBytes), iv, cipherText);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

// An absent key and an unreadable value both give an empty string; contains() tells them from a
// stored empty one.
QString EncryptedPreferenceStore::getString(const QString &key) const {
    requireOpen();
    if (!m_values->contains(key))
        return {};
    const std::optional<QString> value = decrypt(key, m_values->getString(key));
    if (value)
        return *value;
    // Logged once per key, until the key is set or removed, so repeated reads do not flood the
    // log.
    if (!m_reported.contains(key)) {
        m_reported.insert(key);
        logger().log(QStringLiteral("Stored preference %1 cannot be read (damaged, or written "
                                    "under a key that is gone); it reads as absent")
                         .arg(key));
    }
    return {};
}

// Decrypts as well as looks up, so a value getString() cannot read does not count as present. It
// logs nothing.
bool EncryptedPreferenceStore::contains(const QString &key) const {
    requireOpen();
    return m_values->contains(key) && decrypt(key, m_values->getString(key)).has_value();
}

void EncryptedPreferenceStore::setString(const QString &key, const QString &value) {
    requireOpen();
    const QString sealed = encrypt(key, value);
    // A failed encryption leaves the previously stored value untouched.
    if (sealed.isEmpty()) {
        logger().log(QStringLiteral("Could not encrypt preference %1; it was not stored").arg(key));
        return;
    }
    m_values->setString(key, sealed);
    m_reported.remove(key);
    // Repeated after each write, since the file may not exist before the first one.
    QFile::setPermissions(valuesPath(), kOwnerOnly);
}

// Needs no decryption, so unreadable values can be removed too.
void EncryptedPreferenceStore::remove(const QString &key) {
    requireOpen();
    m_values->remove(key);
    m_reported.remove(key);
}
