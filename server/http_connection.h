#pragma once

// One client connection of the service's HTTP front: reads one request at a time (the next
// one stays unread in the socket until the answer to this one has been written), enforces
// the limits on what the head parser read, writes answers (files straight from the disk to
// the socket) and hands websocket handshakes over untouched. Owned by its socket.

#include "http_message.h"

#include <QObject>
#include <QTimer>

class ServiceHttpServer;
class QTcpSocket;

class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket *socket, ServiceHttpServer *server);

private:
    enum class State { Head, Body, Busy, Draining, Gone };

    void onReadyRead();
    void nextRequest();
    void onTimeout();
    void readHead();
    void readBody();
    void dispatchRequest();
    void deliver(HttpResponse response);
    void write(HttpResponse response);
    void sendFile(const QString &path, qint64 offset, qint64 length);
    // The answer is handed to the socket in full: close, or go on with the next request.
    void finish();
    void refuse(int status, const QByteArray &text, qint64 bodyStillComing);
    void close();

    QTcpSocket *m_socket;
    ServiceHttpServer *m_server;
    QTimer m_timer;
    State m_state = State::Head;
    HttpRequest m_request;
    qsizetype m_scanned = 0;
    bool m_headStarted = false;
    bool m_closeAfter = false;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;
};
