#include "core/platform/preference_store.h"

#include "core/platform/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// QSettings reads "a/b" as group "a", key "b"; the stores' keys are flat names.
QString flatKey(const QString &key) {
    QString flat = key;
    flat.replace(QLatin1Char('/'), QLatin1Char('_'));
    flat.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return flat;
}
} // namespace

SettingsPreferenceStore::SettingsPreferenceStore(const QString &filePath) {
    const QString path = filePath.isEmpty() ? defaultPath() : filePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (m_settings->status() == QSettings::FormatError) {
        // Keep the unreadable file for inspection instead of overwriting it on the next write.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        const bool kept = QFile::rename(path, aside);
        logger().log(QStringLiteral("Preference file %1 is malformed; %2")
                         .arg(path, kept ? QStringLiteral("moved to ") + aside
                                         : QStringLiteral("starting empty")));
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
}

QString SettingsPreferenceStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/preferences.ini");
}

QString SettingsPreferenceStore::getString(const QString &key) const {
    return m_settings->value(flatKey(key)).toString();
}

bool SettingsPreferenceStore::contains(const QString &key) const {
    return m_settings->contains(flatKey(key));
}

void SettingsPreferenceStore::setString(const QString &key, const QString &value) {
    m_settings->setValue(flatKey(key), value);
    flush();
}

void SettingsPreferenceStore::remove(const QString &key) {
    m_settings->remove(flatKey(key));
    flush();
}

void SettingsPreferenceStore::flush() {
    // Written at once: a crash right after a login must not lose the session.
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError)
        logger().log(
            QStringLiteral("Preference file %1 could not be written").arg(m_settings->fileName()));
}
