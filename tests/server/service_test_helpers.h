/*
 * Turns service replies into JSON and builds the headers and bodies that the tests send, with no
 * state kept between calls.
 */
#pragma once

// Small helpers shared by the reference service's tests.

#include "reference_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A body that isn't valid JSON gives a null document, whose object() is empty, so a bad reply
// shows up as missing fields.
inline QJsonDocument jsonOf(const ReferenceService::Reply &r) {
    return QJsonDocument::fromJson(r.body);
}

inline QList<QPair<QByteArray, QByteArray>> jsonHeaders(const QByteArray &cookie) {
    return {{"Content-Type", "application/json"}, {"Cookie", cookie}};
}

inline QByteArray compact(const QJsonObject &o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A numeric id is sent twice, in the search and as a tag: 7 adds {"id": 7} to tags, while any
// other id leaves tags empty. A negative offset is sent as null, and 0 stays a real offset.
inline QJsonObject searchBody(const QString &keyword, const QString &type, const QJsonValue &id,
                              int offset, const QJsonArray &types = {},
                              const QJsonArray &libs = {}) {
    return QJsonObject{
        {QStringLiteral("search"), QJsonObject{{QStringLiteral("keyword"), keyword},
                                               {QStringLiteral("type"), type},
                                               {QStringLiteral("id"), id}}},
        {QStringLiteral("limit"), 20},
        {QStringLiteral("offset"), offset < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(offset)},
        {QStringLiteral("tags"),
         id.isDouble() ? QJsonArray{QJsonObject{{QStringLiteral("id"), id}}} : QJsonArray{}},
        {QStringLiteral("lang"), QJsonObject{{QStringLiteral("id"), 1}}},
        {QStringLiteral("libs"), libs},
        {QStringLiteral("packs"), QJsonArray{}},
        {QStringLiteral("types"), types},
    };
}
