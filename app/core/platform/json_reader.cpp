/*
 * Reads typed fields out of a JSON object and throws JsonFormatError, naming the offending key,
 * when a field is missing or has the wrong type. The static parse functions turn raw bytes or an
 * HttpReply into a top-level value, object or array, which a caller can then wrap in a reader.
 * Required getters fetch the value through one lookup and then check its type, while the optional
 * ones test for null first and otherwise hand over to the required getter. A reader carries the
 * path of its object, so errors in nested data show the full location.
 */
#include "core/platform/json_reader.h"

#include "core/platform/guarded_http_client.h"

#include <cmath>
#include <limits>

// The base class is initialised before the members, so the message is built while key and reason
// still hold their text; only then are they moved.
JsonFormatError::JsonFormatError(QString key, QString reason)
    : std::runtime_error(QString(QStringLiteral("`") + key + QStringLiteral("`: ") + reason).toStdString())
    , m_key(std::move(key))
    , m_reason(std::move(reason))
{
}

QString JsonFormatError::toString() const
{
    return QStringLiteral("`") + m_key + QStringLiteral("`: ") + m_reason;
}

JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{
}

namespace {

// An empty optional means the text was not JSON. A body of just `null` is valid JSON and passes
// here, to be refused by the object or array check if one follows.
QJsonValue valueOrThrow(std::optional<QJsonValue> value)
{
    if (!value)
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("not a JSON text"));
    return std::move(*value);
}

QJsonObject objectOrThrow(const QJsonValue &value)
{
    if (!value.isObject())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected object"));
    return value.toObject();
}

QJsonArray arrayOrThrow(const QJsonValue &value)
{
    if (!value.isArray())
        throw JsonFormatError(QStringLiteral("body"), QStringLiteral("expected array"));
    return value.toArray();
}

} // namespace

QJsonValue JsonReader::parseValue(const QByteArray &body)
{
    return valueOrThrow(parseJsonText(body));
}

QJsonObject JsonReader::parseObject(const QByteArray &body)
{
    return objectOrThrow(parseValue(body));
}

QJsonArray JsonReader::parseArray(const QByteArray &body)
{
    return arrayOrThrow(parseValue(body));
}

QJsonValue JsonReader::parseValue(const HttpReply &reply)
{
    // Goes through the reply rather than its raw bytes, so a parse that fetch() already did on a
    // worker thread is reused.
    return valueOrThrow(reply.json());
}

QJsonObject JsonReader::parseObject(const HttpReply &reply)
{
    return objectOrThrow(parseValue(reply));
}

QJsonArray JsonReader::parseArray(const HttpReply &reply)
{
    return arrayOrThrow(parseValue(reply));
}

// Path `user.address` and key `city` give `user.address.city`; with an empty path the key stands
// alone.
QString JsonReader::name(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

// An absent key reads as undefined, so absent and explicit null count as the same here, unlike in
// required().
bool JsonReader::isNull(const QString &key) const
{
    const QJsonValue v = m_object.value(key);
    return v.isNull() || v.isUndefined();
}

// Only an absent key is "missing". An explicit null is returned and then fails the caller's type
// check, for example with "expected string".
QJsonValue JsonReader::required(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd())
        throw JsonFormatError(name(key), QStringLiteral("missing"));
    return it.value();
}

namespace {
// Accepts 3 and 3.0 but not 3.5. The finite test is needed because infinity equals its own floor.
bool isIntegral(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d;
}
} // namespace

QString JsonReader::stringValue(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        throw JsonFormatError(path, QStringLiteral("expected string"));
    return value.toString();
}

int JsonReader::integerValue(const QJsonValue &value, const QString &path)
{
    // The range is checked before the cast, since converting a double outside int's range is
    // undefined; 2147483648 is refused, 2147483647 passes.
    if (!isIntegral(value) || value.toDouble() > std::numeric_limits<int>::max()
        || value.toDouble() < std::numeric_limits<int>::min())
        throw JsonFormatError(path, QStringLiteral("expected integer"));
    return static_cast<int>(value.toDouble());
}

QString JsonReader::string(const QString &key) const
{
    return stringValue(required(key), name(key));
}

int JsonReader::integer(const QString &key) const
{
    return integerValue(required(key), name(key));
}

qint64 JsonReader::integer64(const QString &key) const
{
    const QJsonValue v = required(key);
    // 2^63 itself is out of range; converting it (or anything beyond) would be undefined.
    constexpr double kLimit = 9223372036854775808.0;
    // The bounds are uneven on purpose: -2^63 is a valid qint64, so only values below it are
    // refused, while the upper limit itself is excluded.
    if (!isIntegral(v) || v.toDouble() >= kLimit || v.toDouble() < -kLimit)
        throw JsonFormatError(name(key), QStringLiteral("expected integer"));
    return static_cast<qint64>(v.toDouble());
}

double JsonReader::number(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isDouble())
        throw JsonFormatError(name(key), QStringLiteral("expected number"));
    return v.toDouble();
}

bool JsonReader::boolean(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isBool())
        throw JsonFormatError(name(key), QStringLiteral("expected boolean"));
    return v.toBool();
}

QJsonObject JsonReader::object(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isObject())
        throw JsonFormatError(name(key), QStringLiteral("expected object"));
    return v.toObject();
}

QJsonArray JsonReader::array(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isArray())
        throw JsonFormatError(name(key), QStringLiteral("expected array"));
    return v.toArray();
}

// Nothing for an absent or null field, but a value of another type still throws, so malformed data
// is not mistaken for a missing field. The other optional getters follow the same rule.
std::optional<QString> JsonReader::optString(const QString &key) const
{
    if (isNull(key))
        return std::nullopt;
    return string(key);
}

std::optional<int> JsonReader::optInteger(const QString &key) const
{
    if (isNull(key))
        return std::nullopt;
    return integer(key);
}

std::optional<double> JsonReader::optNumber(const QString &key) const
{
    if (isNull(key))
        return std::nullopt;
    return number(key);
}

std::optional<bool> JsonReader::optBoolean(const QString &key) const
{
    if (isNull(key))
        return std::nullopt;
    return boolean(key);
}

std::optional<QJsonObject> JsonReader::optObject(const QString &key) const
{
    if (isNull(key))
        return std::nullopt;
    return object(key);
}

std::optional<QJsonArray> JsonReader::optArray(const QString &key) const
{
    if (isNull(key))
        return std::nullopt;
    return array(key);
}

QJsonObject JsonReader::objectAt(const QJsonArray &array, int index, const QString &path)
{
    // An index outside the array yields an undefined value instead of failing, so it ends in the
    // same error as a wrong type, such as `items[2]` with "expected object".
    const QJsonValue v = array.at(index);
    if (!v.isObject())
        throw JsonFormatError(path + QStringLiteral("[") + QString::number(index)
                                  + QStringLiteral("]"),
                              QStringLiteral("expected object"));
    return v.toObject();
}
