/*
 * Builds a JSON object as text, member by member, so the keys come out in the order of the
 * initializer list, while Qt does the quoting and escaping of each key and value.
 */
#include "feature/data/datasourses/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QByteArray compact(const QJsonValue &value) {
    // QJsonDocument writes only arrays and objects: wrap the value and drop the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the text a the wrapped form is ["a"], five bytes; taking three from index 1 leaves "a"
    // with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

QByteArray orderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> members) {
    QByteArray out("{");
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        out += compact(QJsonValue(key));
        out += ':';
        out += compact(value);
    }
    out += '}';
    return out;
}
