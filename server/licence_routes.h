#pragma once

// Licences and RAO reports: the licence bundle (stored exports and their documents), the
// quarterly report generations, made on a worker thread, and their downloads. Reports left
// pending by a stopped service are made again at start. Owned by ServiceApi.

#include "service_context.h"

#include <QObject>

class LicenceRoutes : public QObject {
public:
    explicit LicenceRoutes(ServiceContext &context, QObject *parent = nullptr);

    void resumePendingReports();

private:
    HttpResponse exportBundle(const HttpRequest &request, const SessionGate::Auth &auth);
    HttpResponse trigger(const HttpRequest &request, const SessionGate::Auth &auth);
    void startReport(qint64 generationId);
    void reportFinished(qint64 generationId, qint64 userId, int year, int quarter,
                        const QString &relative, const QString &path, QString error);

    ServiceContext &m_context;
};
