#pragma once

// Strict readers of request bodies and the answers that name what was wrong with one
// ("`limit`: expected integer from 1 to 100"), shared by the routes.

#include "http_message.h"

#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QVariant>

#include <optional>

namespace readers {

// The body as a JSON object, or `error` set to a 400 answer.
std::optional<QJsonObject> object(const QByteArray &body, HttpResponse *error);
// A JSON number that is a whole number of at most 9e15.
bool integer(const QJsonValue &v, qint64 *out);
// A list of {"id": integer} objects; a missing or null key is an empty list.
bool idList(const QJsonObject &o, const QString &key, QList<int> *out, HttpResponse *error);
// Base64 of UTF-8 text (credentials travel so).
std::optional<QString> base64Text(const QByteArray &body);
std::optional<QString> utf8Text(const QByteArray &body);
// An e-mail address as sign-up and the profile accept it.
const QRegularExpression &emailPattern();

} // namespace readers

namespace replies {

// 400 naming the key and what it should have held.
HttpResponse typeError(const QString &key, const QString &expected);
// 507 when the disk is full, else 500: the change was not stored.
HttpResponse storageFailure();
HttpResponse tooManyRequests(int retryAfterSeconds);
// A stored text that may be missing, as JSON: the text or null.
QJsonValue textOrNull(const QVariant &value);

} // namespace replies
