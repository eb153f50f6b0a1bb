#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

struct HttpReply;

// A record that does not have the shape the client expects. Deliberately not one of the
// data-layer exception kinds: it travels past the repositories to whoever asked.
class JsonFormatError : public std::runtime_error
{
public:
    JsonFormatError(QString key, QString reason);
    const QString &key() const { return m_key; }
    const QString &reason() const { return m_reason; }
    // "`duration`: expected integer"
    QString toString() const;

private:
    QString m_key;
    QString m_reason;
};

// Strict typed access to one JSON object. Required readers throw JsonFormatError naming the
// key when it is missing or of the wrong type; opt* readers accept a missing key or null.
class JsonReader
{
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    static QJsonObject parseObject(const QByteArray &body);
    static QJsonArray parseArray(const QByteArray &body);
    // The value at the top of the body, which may be JSON null.
    static QJsonValue parseValue(const QByteArray &body);
    // The same for a reply's body, which fetch() has parsed ahead when it is large.
    static QJsonObject parseObject(const HttpReply &reply);
    static QJsonArray parseArray(const HttpReply &reply);
    static QJsonValue parseValue(const HttpReply &reply);

    const QJsonObject &object() const { return m_object; }
    bool has(const QString &key) const { return m_object.contains(key); }
    bool isNull(const QString &key) const;

    QString string(const QString &key) const;
    int integer(const QString &key) const;
    qint64 integer64(const QString &key) const;
    double number(const QString &key) const;
    bool boolean(const QString &key) const;
    QJsonObject object(const QString &key) const;
    QJsonArray array(const QString &key) const;

    std::optional<QString> optString(const QString &key) const;
    std::optional<int> optInteger(const QString &key) const;
    std::optional<double> optNumber(const QString &key) const;
    std::optional<bool> optBoolean(const QString &key) const;
    std::optional<QJsonObject> optObject(const QString &key) const;
    std::optional<QJsonArray> optArray(const QString &key) const;

    // Reads the element of an array as an object, naming it "key[i]" in errors.
    static QJsonObject objectAt(const QJsonArray &array, int index, const QString &path = {});
    static int integerValue(const QJsonValue &value, const QString &path);
    static QString stringValue(const QJsonValue &value, const QString &path);

private:
    QString name(const QString &key) const;
    QJsonValue required(const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};
