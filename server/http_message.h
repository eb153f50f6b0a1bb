#pragma once

// One parsed request and one answer as the service's HTTP front and its routes exchange
// them. Plain values; the connection turns an answer into bytes.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;
    bool http10 = false;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    // The value of one cookie, or an empty text.
    QByteArray cookie(const QByteArray &name) const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A file range sent from disk instead of `body`.
    QString filePath;
    qint64 fileOffset = 0;
    qint64 fileLength = 0;
    // Keeps the connection after the head is written (event streams); no length is sent.
    std::function<void(QTcpSocket *)> takeOver;
    // The answer is not known yet: the function starts the work and calls its argument,
    // on the main thread, with the real answer. The connection waits meanwhile.
    std::function<void(std::function<void(HttpResponse)>)> deferred;
    // Sends the body without Content-Length and ends it by closing the connection.
    bool withoutLength = false;
    // Damage asked for by the fault injector: only this many body bytes, then close
    // (below 0: the whole body); or drop the connection without any answer.
    qint64 cutAfter = -1;
    bool abort = false;

    HttpResponse &header(const QByteArray &name, const QByteArray &value) {
        headers.append({name, value});
        return *this;
    }

    static HttpResponse text(int status, const QString &text);
    static HttpResponse json(const QJsonValue &value, int status = 200);
    // A body that is already compact JSON text.
    static HttpResponse jsonBytes(const QByteArray &json, int status = 200);
    static HttpResponse bytes(const QByteArray &data, const QByteArray &contentType,
                              int status = 200);
    static QByteArray reasonPhrase(int status);
};

// Answers one request; routes, the fault injector and the request log all have this shape.
using HttpHandler = std::function<HttpResponse(const HttpRequest &)>;
