#include "l10n/app_localizations_de.h"

QString AppLocalizationsDe::name() const {
    return QStringLiteral("Vorname");
}

QString AppLocalizationsDe::raoDocuments() const {
    return QStringLiteral("RAO-Dokumente");
}

QString AppLocalizationsDe::raoDescription() const {
    return QStringLiteral("Sehen Sie quartalsweise generierte RAO-Dateien, starten Sie eine Generierung für ein ausgewähltes Quartal und laden Sie fertige XLSX-Dateien herunter.");
}

QString AppLocalizationsDe::raoReportSource() const {
    return QStringLiteral("В отчёт попадают файлы, на которые скачана лицензия или получена музыкальная справка в разделе «Скачано».");
}

QString AppLocalizationsDe::raoYear() const {
    return QStringLiteral("Jahr");
}

QString AppLocalizationsDe::raoQuarter() const {
    return QStringLiteral("Quartal");
}

QString AppLocalizationsDe::raoQuarterPrefix() const {
    return QStringLiteral("Q");
}

QString AppLocalizationsDe::raoGenerate() const {
    return QStringLiteral("Generieren");
}

QString AppLocalizationsDe::raoLoading() const {
    return QStringLiteral("Wird geladen...");
}

QString AppLocalizationsDe::raoHistory() const {
    return QStringLiteral("Generierungsverlauf");
}

QString AppLocalizationsDe::raoLoadFailed() const {
    return QStringLiteral("RAO-Dokumente konnten nicht geladen werden");
}

QString AppLocalizationsDe::raoRefresh() const {
    return QStringLiteral("Aktualisieren");
}

QString AppLocalizationsDe::raoEmpty() const {
    return QStringLiteral("Noch keine RAO-Dokumente vorhanden.");
}

QString AppLocalizationsDe::raoCreated() const {
    return QStringLiteral("Erstellt");
}

QString AppLocalizationsDe::raoGenerated() const {
    return QStringLiteral("Generiert");
}

QString AppLocalizationsDe::raoStatusCompleted() const {
    return QStringLiteral("Abgeschlossen");
}

QString AppLocalizationsDe::raoStatusFailed() const {
    return QStringLiteral("Fehlgeschlagen");
}

QString AppLocalizationsDe::raoStatusPending() const {
    return QStringLiteral("Ausstehend");
}

QString AppLocalizationsDe::raoDownload() const {
    return QStringLiteral("Herunterladen");
}

QString AppLocalizationsDe::raoTriggerSuccess() const {
    return QStringLiteral("Die Generierung wurde gestartet oder aktualisiert.");
}

QString AppLocalizationsDe::raoDownloadSuccess() const {
    return QStringLiteral("Die RAO-Datei wurde erfolgreich heruntergeladen.");
}

QString AppLocalizationsDe::back() const {
    return QStringLiteral("Zurück");
}

QString AppLocalizationsDe::notificationMore() const {
    return QStringLiteral("ещё ");
}

QString AppLocalizationsDe::notificationOk() const {
    return QStringLiteral("ОК");
}
