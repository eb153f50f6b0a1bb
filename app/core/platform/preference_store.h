#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <memory>

// A key-value store of text values kept between runs. Data sources and services depend on
// this interface so that tests can hand them a store that never touches the disk.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // A key that is absent reads as empty text.
    virtual QString getString(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// The plain store: an INI file kept through QSettings. Values are stored as given.
class SettingsPreferenceStore : public PreferenceStore {
public:
    // An empty path stands for defaultPath().
    explicit SettingsPreferenceStore(const QString &filePath = {});

    // "preferences.ini" in the application's data folder.
    static QString defaultPath();

    QString filePath() const { return m_settings->fileName(); }

    QString getString(const QString &key) const override;
    bool contains(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    void flush();

    std::unique_ptr<QSettings> m_settings;
};

// A store that lives in memory only: tests, and whatever must not outlive the run.
class MemoryPreferenceStore : public PreferenceStore {
public:
    QString getString(const QString &key) const override { return m_values.value(key); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    void setString(const QString &key, const QString &value) override { m_values[key] = value; }
    void remove(const QString &key) override { m_values.remove(key); }

    const QHash<QString, QString> &values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};
