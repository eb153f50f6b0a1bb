#include "l10n/app_localizations_en.h"

QString AppLocalizationsEn::name() const {
    return QStringLiteral("Name");
}

QString AppLocalizationsEn::raoDocuments() const {
    return QStringLiteral("RAO Documents");
}

QString AppLocalizationsEn::raoDescription() const {
    return QStringLiteral("View quarterly generated RAO files, run generation for a selected quarter, and download completed XLSX documents.");
}

QString AppLocalizationsEn::raoReportSource() const {
    return QStringLiteral("В отчёт попадают файлы, на которые скачана лицензия или получена музыкальная справка в разделе «Скачано».");
}

QString AppLocalizationsEn::raoYear() const {
    return QStringLiteral("Year");
}

QString AppLocalizationsEn::raoQuarter() const {
    return QStringLiteral("Quarter");
}

QString AppLocalizationsEn::raoQuarterPrefix() const {
    return QStringLiteral("Q");
}

QString AppLocalizationsEn::raoGenerate() const {
    return QStringLiteral("Generate");
}

QString AppLocalizationsEn::raoLoading() const {
    return QStringLiteral("Loading...");
}

QString AppLocalizationsEn::raoHistory() const {
    return QStringLiteral("Generation history");
}

QString AppLocalizationsEn::raoLoadFailed() const {
    return QStringLiteral("Failed to load RAO documents");
}

QString AppLocalizationsEn::raoRefresh() const {
    return QStringLiteral("Refresh");
}

QString AppLocalizationsEn::raoEmpty() const {
    return QStringLiteral("No RAO documents found yet.");
}

QString AppLocalizationsEn::raoCreated() const {
    return QStringLiteral("Created");
}

QString AppLocalizationsEn::raoGenerated() const {
    return QStringLiteral("Generated");
}

QString AppLocalizationsEn::raoStatusCompleted() const {
    return QStringLiteral("Completed");
}

QString AppLocalizationsEn::raoStatusFailed() const {
    return QStringLiteral("Failed");
}

QString AppLocalizationsEn::raoStatusPending() const {
    return QStringLiteral("Pending");
}

QString AppLocalizationsEn::raoDownload() const {
    return QStringLiteral("Download");
}

QString AppLocalizationsEn::raoTriggerSuccess() const {
    return QStringLiteral("Generation has been started or refreshed.");
}

QString AppLocalizationsEn::raoDownloadSuccess() const {
    return QStringLiteral("RAO file has been downloaded successfully.");
}

QString AppLocalizationsEn::back() const {
    return QStringLiteral("Back");
}

QString AppLocalizationsEn::notificationMore() const {
    return QStringLiteral("ещё ");
}

QString AppLocalizationsEn::notificationOk() const {
    return QStringLiteral("ОК");
}
