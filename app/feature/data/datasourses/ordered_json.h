#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <initializer_list>
#include <utility>

// A compact JSON object whose keys keep the given order (QJsonObject sorts them), for request
// bodies whose key order is part of the service's contract.
QByteArray orderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> members);
