#pragma once

#include "core/platform/preference_store.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

// The store of the session and the profile. Every value is encrypted with AES-256 in counter
// mode under a fresh random IV and sealed with an HMAC, so nothing on disk is readable in clear
// and a damaged value is recognised. The key lives in the system keychain when one answers,
// otherwise in a key file only the user can read. Created once by the locator and opened
// before first use.
class EncryptedPreferenceStore : public PreferenceStore {
public:
    struct Options {
        // Where the values file and, when needed, the key file are kept; empty means the
        // application's data folder.
        QString dataDir;
        bool useKeychain = true;
        QString keychainService = QStringLiteral("Korvalune");
    };

    enum class KeySource { None, Keychain, KeyFile, ThisRunOnly };

    EncryptedPreferenceStore();
    explicit EncryptedPreferenceStore(Options options);
    ~EncryptedPreferenceStore() override;

    // Obtains the key. Must have completed before any value is read or written; never fails
    // (without a place to keep a key, the key lasts for this run and the log says so).
    QCoro::Task<void> open();
    bool isOpen() const { return m_keySource != KeySource::None; }
    KeySource keySource() const { return m_keySource; }

    QString valuesPath() const;
    QString keyFilePath() const;

    QString getString(const QString &key) const override;
    bool contains(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    struct KeychainAnswer {
        bool answered = false; // a keychain backend is there (the entry may still be missing)
        std::optional<QByteArray> key;
    };

    QCoro::Task<KeychainAnswer> readKeychainKey();
    QCoro::Task<bool> writeKeychainKey(QByteArray key);
    std::optional<QByteArray> readKeyFile() const;
    bool writeKeyFile(const QByteArray &key) const;

    std::optional<QString> decrypt(const QString &key, const QString &stored) const;
    QString encrypt(const QString &key, const QString &value) const;
    void requireOpen() const;

    Options m_options;
    std::unique_ptr<SettingsPreferenceStore> m_values;
    QByteArray m_key;
    KeySource m_keySource = KeySource::None;
    // Keys already reported as unreadable, so a damaged value is logged once per run.
    mutable QSet<QString> m_reported;
};
