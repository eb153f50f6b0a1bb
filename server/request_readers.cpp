/*
 * Parses request bodies and JSON values strictly and builds the plain-text refusals that go with
 * them. Readers that take an `error` set it only when they fail, so a route can return it at once;
 * the others report failure by false or nullopt and leave the wording to the caller. Base64 bodies
 * end in the same UTF-8 check as plain ones.
 */
#include "request_readers.h"

#include "service_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace readers {

std::optional<QJsonObject> object(const QByteArray &body, HttpResponse *error) {
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
    // Valid JSON with an array at the top is refused just like broken text.
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = HttpResponse::text(400, QStringLiteral("Malformed JSON: expected an object"));
        return std::nullopt;
    }
    return doc.object();
}

bool integer(const QJsonValue &v, qint64 *out) {
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // 1.5 fails because its floor is 1. The bound lies below 2^53 (about 9.007e15), up to which a
    // double holds whole numbers exactly, so the cast loses nothing.
    if (d != std::floor(d) || std::abs(d) > 9.0e15)
        return false;
    *out = qint64(d);
    return true;
}

// Appends to `out` without clearing it. After a refusal it may still hold the ids read before the
// bad element, so use it only when the answer is true.
bool idList(const QJsonObject &o, const QString &key, QList<int> *out, HttpResponse *error) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    const auto refuse = [&] {
        *error = replies::typeError(key, QStringLiteral("list of objects with an integer `id`"));
        return false;
    };
    if (!v.isArray())
        return refuse();
    for (const QJsonValue &e : v.toArray()) {
        qint64 id = 0;
        if (!e.isObject() || !integer(e.toObject().value(QStringLiteral("id")), &id))
            return refuse();
        out->append(int(id));
    }
    return true;
}

std::optional<QString> base64Text(const QByteArray &body) {
    const auto decoded =
        QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return utf8Text(*decoded);
}

std::optional<QString> utf8Text(const QByteArray &body) {
    // Stateless makes a character cut off at the end of the body an error instead of input kept
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is lazy: the conversion to QString runs it, so hasError() has to be asked
    // afterwards.
    const QString text = utf8(body);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

const QRegularExpression &emailPattern() {
    static const QRegularExpression re(QStringLiteral("^[\\w\\-\\.]+@([\\w-]+\\.)+[\\w-]{2,6}$"));
    return re;
}

} // namespace readers

namespace replies {

HttpResponse typeError(const QString &key, const QString &expected) {
    // Both arguments go in with one call, so a "%2" inside the key is not replaced in turn.
    return HttpResponse::text(400, QStringLiteral("`%1`: expected %2").arg(key, expected));
}

HttpResponse storageFailure() {
    if (store::lastFailureWasFull())
        return HttpResponse::text(507, QStringLiteral("Storage is full"));
    return HttpResponse::text(500, QStringLiteral("The change could not be stored"));
}

HttpResponse tooManyRequests(int retryAfterSeconds) {
    return HttpResponse::text(429, QStringLiteral("Слишком много попыток, попробуйте позже"))
        .header("Retry-After", QByteArray::number(retryAfterSeconds));
}

QJsonValue textOrNull(const QVariant &value) {
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

} // namespace replies
