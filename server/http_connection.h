#pragma once

// One client connection of the service's HTTP front: reads one request at a time (the next
// one stays unread in the socket until the answer to this one has been written), enforces
// the limits on what the head parser read and on how long a head or a body may take, writes
// answers (files straight from the disk to the socket), drops answers nobody reads, and hands
// websocket handshakes over untouched. Owned by its socket.

#include "http_message.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

class FileSender;
class ServiceHttpServer;
class QTcpSocket;

class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket *socket, ServiceHttpServer *server);
    ~HttpConnection() override;

    // How readily this connection gives its slot to a new client address: an idle kept
    // connection first, then one waiting for its client's head or body, then one writing an
    // answer; -1 while the service works on an answer or the socket serves an event stream.
    int evictionRank() const;
    // Gives the slot up now: a short 503 when the client can take it, then the end.
    void evict();

private:
    enum class State { Head, Body, Busy, Draining, Gone };

    void onReadyRead();
    void nextRequest();
    void onTimeout();
    // The time a body may have taken so far, by what of it has arrived.
    qint64 bodyAllowanceMs() const;
    // Starts the write watch when bytes wait to go out and it is not running already.
    void watchWrites();
    void onWriteCheck();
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
    // Ends the connection at once, unsent bytes and all.
    void abortConnection();

    QTcpSocket *m_socket;
    ServiceHttpServer *m_server;
    QHostAddress m_peer;
    QTimer m_timer;
    QTimer m_writeTimer;
    QElapsedTimer m_bodyClock;
    qint64 m_bodyReceived = 0;
    qint64 m_written = 0;
    qint64 m_writtenAtCheck = 0;
    bool m_pendingAtCheck = false;
    bool m_sendingFile = false;
    QPointer<FileSender> m_sender;
    bool m_stream = false;
    State m_state = State::Head;
    HttpRequest m_request;
    qsizetype m_scanned = 0;
    bool m_headStarted = false;
    bool m_closeAfter = false;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;
};
