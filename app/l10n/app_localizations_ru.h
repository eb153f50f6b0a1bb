#pragma once

#include "l10n/app_localizations.h"

class AppLocalizationsRu : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("ru"); }
    QString name() const override;
    QString raoDocuments() const override;
    QString raoDescription() const override;
    QString raoReportSource() const override;
    QString raoYear() const override;
    QString raoQuarter() const override;
    QString raoQuarterPrefix() const override;
    QString raoGenerate() const override;
    QString raoLoading() const override;
    QString raoHistory() const override;
    QString raoLoadFailed() const override;
    QString raoRefresh() const override;
    QString raoEmpty() const override;
    QString raoCreated() const override;
    QString raoGenerated() const override;
    QString raoStatusCompleted() const override;
    QString raoStatusFailed() const override;
    QString raoStatusPending() const override;
    QString raoDownload() const override;
    QString raoTriggerSuccess() const override;
    QString raoDownloadSuccess() const override;
    QString back() const override;
    QString notificationMore() const override;
    QString notificationOk() const override;
};
