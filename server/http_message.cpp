/*
 * Holds the parts of the request and answer values that need more than a one-line body: cookie
 * lookup, the builders for common answers and the status phrases. The text and JSON builders
 * convert their input to UTF-8 bytes and end in bytes(), which sets the status, the body and the
 * Content-Type but no length.
 */
#include "http_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The first cookie of that name wins, and names are compared with their case. Only the first '='
// separates, so "a=b=c" gives "b=c" for "a"; a part without a name is skipped.
QByteArray HttpRequest::cookie(const QByteArray &name) const {
    for (const QByteArray &part : header("cookie").split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq) == name)
            return p.mid(eq + 1);
    }
    return {};
}

HttpResponse HttpResponse::text(int status, const QString &text) {
    return bytes(text.toUtf8(), "text/plain; charset=utf-8", status);
}

// QJsonDocument holds only an array or an object, so other values are written by hand. An
// undefined value becomes null, which keeps the body valid JSON.
HttpResponse HttpResponse::json(const QJsonValue &value, int status) {
    QByteArray body;
    if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isNull() || value.isUndefined())
        body = "null";
    else if (value.isBool())
        body = value.toBool() ? "true" : "false";
    else if (value.isString())
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    else
        body = QByteArray::number(value.toDouble(), 'g', 17);
    return jsonBytes(body, status);
}

HttpResponse HttpResponse::jsonBytes(const QByteArray &json, int status) {
    return bytes(json, "application/json; charset=utf-8", status);
}

HttpResponse HttpResponse::bytes(const QByteArray &data, const QByteArray &contentType,
                                 int status) {
    HttpResponse r;
    r.status = status;
    r.body = data;
    r.headers.append({"Content-Type", contentType});
    return r;
}

// An unlisted status still gets a phrase, so the status line keeps its shape; add new codes here.
QByteArray HttpResponse::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}
