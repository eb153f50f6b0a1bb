/*
 * Keeps an ordered list of fault rules, managed over HTTP, and applies at most one of them to a
 * request on its way to the real handler. A matching rule either replaces the handler's answer or
 * lets it run, then marks the response with the cut, abort or missing length that the connection
 * carries out when it writes. Delays and answers that come later both travel through the
 * response's `deferred` function.
 */
#include "fault_injector.h"

#include "router.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

void FaultInjector::addRoutes(Router &router) {
    router.add("POST", QStringLiteral("/__test/faults"),
               [this](const HttpRequest &r, const QStringList &) { return addRule(r); });
    router.add("GET", QStringLiteral("/__test/faults"),
               [this](const HttpRequest &, const QStringList &) {
                   QJsonArray out;
                   for (const Rule &rule : std::as_const(m_rules))
                       out.append(QJsonObject{{QStringLiteral("id"), rule.id},
                                              {QStringLiteral("taken"), rule.taken}});
                   return HttpResponse::json(out);
               });
    router.add("DELETE", QStringLiteral("/__test/faults"),
               [this](const HttpRequest &, const QStringList &) {
                   m_rules.clear();
                   return HttpResponse::text(200, QStringLiteral("cleared"));
               });
}

HttpResponse FaultInjector::addRule(const HttpRequest &request) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return HttpResponse::text(400, QStringLiteral("Malformed JSON"));
    const QJsonObject o = doc.object();
    const QString path = o.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return HttpResponse::text(400, QStringLiteral("`path`: expected text"));
    Rule rule;
    // The number is used up here, so a rule refused below for its status leaves a gap in the ids.
    rule.id = m_nextId++;
    rule.method =
        o.value(QStringLiteral("method")).toString(QStringLiteral("*")).toUpper().toLatin1();
    // "*" stands for any text, "/" included, so one rule can cover a family of paths.
    QString pattern = QRegularExpression::escape(path);
    pattern.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
    rule.path = QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
    // Without `times` a rule serves one request. A given 0 means no limit and is stored as -1,
    // because 0 in `remaining` marks a rule that is used up.
    rule.remaining = o.value(QStringLiteral("times")).toInt(1);
    if (rule.remaining == 0)
        rule.remaining = -1;
    rule.status = o.value(QStringLiteral("status")).toInt(0);
    rule.body = o.value(QStringLiteral("body")).toString().toUtf8();
    rule.contentType = o.value(QStringLiteral("content_type"))
                           .toString(QStringLiteral("text/plain; charset=utf-8"))
                           .toLatin1();
    rule.delayMs = std::clamp(o.value(QStringLiteral("delay_ms")).toInt(0), 0, 120000);
    // -1 means no cut, whereas 0 is a real one: the head goes out with no body bytes.
    rule.cutAfter = o.contains(QStringLiteral("cut_after"))
                        ? qint64(o.value(QStringLiteral("cut_after")).toDouble(-1))
                        : -1;
    rule.close = o.value(QStringLiteral("close")).toBool(false);
    rule.withoutLength = o.value(QStringLiteral("no_length")).toBool(false);
    if (rule.status != 0 && (rule.status < 100 || rule.status > 599))
        return HttpResponse::text(400, QStringLiteral("`status`: expected 100 to 599"));
    m_rules.append(rule);
    return HttpResponse::json(QJsonObject{{QStringLiteral("id"), rule.id}}, 201);
}

namespace {

// An answer that is only known later is damaged when it is known.
void damage(HttpResponse &r, qint64 cutAfter, bool abort, bool withoutLength) {
    if (r.deferred) {
        r.deferred = [start = std::move(r.deferred), cutAfter, abort,
                      withoutLength](std::function<void(HttpResponse)> done) {
            start([done, cutAfter, abort, withoutLength](HttpResponse later) {
                damage(later, cutAfter, abort, withoutLength);
                done(std::move(later));
            });
        };
        return;
    }
    r.cutAfter = cutAfter;
    r.abort = abort;
    // A handler's own choice to leave the length out survives, while the rule's cut and abort
    // replace whatever the response carried.
    r.withoutLength = r.withoutLength || withoutLength;
}

} // namespace

HttpResponse FaultInjector::answer(const HttpRequest &request, const HttpHandler &next) {
    const Rule *match = nullptr;
    // The control paths bypass the rules, so a rule for "*" cannot block the DELETE that clears
    // it.
    if (!request.path.startsWith(QStringLiteral("/__test/"))) {
        // The first usable match in order of adding wins. Used-up rules stay listed, so their
        // `taken` count can still be read; two one-shot rules for a path serve the first and
        // second request in turn.
        for (Rule &rule : m_rules) {
            if (rule.remaining == 0 || (rule.method != "*" && rule.method != request.method) ||
                !rule.path.match(request.path).hasMatch())
                continue;
            if (rule.remaining > 0)
                --rule.remaining;
            ++rule.taken;
            match = &rule;
            break;
        }
    }
    if (!match)
        return next(request);
    // A copy, since a DELETE may empty the list while a delayed answer still waits for its timer.
    const Rule rule = *match;
    const auto produce = [request, rule, next]() {
        HttpResponse r;
        // A closing rule skips the handler altogether, so the request has no effect there; its
        // status and body are not used either.
        if (!rule.close)
            r = rule.status != 0 ? HttpResponse::bytes(rule.body, rule.contentType, rule.status)
                                 : next(request);
        damage(r, rule.cutAfter, rule.close, rule.withoutLength);
        return r;
    };
    if (rule.delayMs <= 0)
        return produce();
    HttpResponse later;
    // The request counts as taken already, but the real handler runs only after the delay. With
    // the injector as context, destroying it cancels the timer.
    later.deferred = [this, produce, delay = rule.delayMs](std::function<void(HttpResponse)> done) {
        QTimer::singleShot(delay, this, [produce, done] { done(produce()); });
    };
    return later;
}
