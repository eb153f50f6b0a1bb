#pragma once

// Test mode's fault injector: a wrapper around the handler chain that, for requests
// matching a rule, answers another status, answers late, cuts the body short, leaves the
// length out or drops the connection. Rules come from POST /__test/faults and go with
// DELETE /__test/faults; GET /__test/faults tells how many requests each rule has taken,
// so a test can wait for a request to have arrived. Main thread only.

#include "http_message.h"

#include <QObject>
#include <QRegularExpression>

class Router;

class FaultInjector : public QObject {
public:
    explicit FaultInjector(QObject *parent = nullptr)
        : QObject(parent) {}

    void addRoutes(Router &router);
    // Answers through `next`, damaged as the first matching rule says.
    HttpResponse answer(const HttpRequest &request, const HttpHandler &next);

private:
    struct Rule {
        int id = 0;
        QByteArray method;
        QRegularExpression path;
        int remaining = 1; // below 0: every request
        int taken = 0;
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        int delayMs = 0;
        qint64 cutAfter = -1;
        bool close = false;
        bool withoutLength = false;
    };

    HttpResponse addRule(const HttpRequest &request);

    QList<Rule> m_rules;
    int m_nextId = 1;
};
