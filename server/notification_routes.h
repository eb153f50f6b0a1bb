#pragma once

// Notifications: the pending list, dismissal, and the event stream that pushes each new
// notification to its user's open streams (found by polling the store, so notifications
// written by other commands arrive too) and keeps idle streams alive. Owned by ServiceApi.

#include "service_context.h"

#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

class NotificationRoutes : public QObject {
public:
    explicit NotificationRoutes(ServiceContext &context, QObject *parent = nullptr);

    // Sends what was stored since the last call to the streams of its users.
    void pushNew();

private:
    void openEventStream(QTcpSocket *socket, qint64 userId, const QByteArray &sessionHash);
    void sendKeepAlive();

    ServiceContext &m_context;
    qint64 m_lastNotificationId = 0;
    QMultiHash<qint64, QPointer<QTcpSocket>> m_eventStreams;
    QTimer m_keepAliveTimer;
};
