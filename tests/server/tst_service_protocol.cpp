// The reference service's HTTP handling on raw sockets: limits applied to what was parsed,
// pipelined answers kept apart, connection time-outs and caps, and the answer shapes the
// fault injector offers to the client's download tests.

#include "service_test_helpers.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "test_main.h"
#include <memory>

namespace {

// closedByServer is set only when the socket was seen disconnected while collecting. It stays
// false if exchange() stopped at a whole answer or ran out of time, and also if it never
// connected, in which case bytes is empty too.
struct RawAnswer {
    QByteArray bytes;
    bool closedByServer = false;
};

// False as long as the head is unfinished, and for an answer without Content-Length however much
// has arrived: only the closing of the connection can end such an answer. Bytes beyond the first
// answer do not matter.
bool holdsWholeAnswer(const QByteArray &bytes) {
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Header names are case-insensitive, so the search runs on a lower-case copy.
    const QByteArray head = bytes.left(end).toLower();
    // The leading newline ties the match to the start of a line, so a header whose name merely
    // ends in "content-length" does not count.
    const qsizetype at = head.indexOf("\ncontent-length:");
    if (at < 0)
        return false;
    // 16 is the length of "\ncontent-length:". If this is the last header, no '\r' follows it in
    // the cut head; the count turns negative and mid() takes everything up to the end.
    const qint64 length =
        head.mid(at + 16, head.indexOf('\r', at + 1) - at - 16).trimmed().toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 20, the
    // answer is whole from 124 bytes on.
    return bytes.size() >= end + 4 + length;
}

// Sends `request` (from the loopback address `from`, if given) and collects the answer until
// the service closes the connection, or (unless `untilClose`) one whole answer with a length
// has arrived, or `waitMs` pass.
RawAnswer exchange(quint16 port, const QByteArray &request, int waitMs = 5000,
                   bool untilClose = false, const QString &from = {}) {
    RawAnswer out;
    QTcpSocket socket;
    // Binding before connecting sets the source address the service sees; port 0 lets the system
    // pick a free one. On failure the result is empty, which statusOf() turns into 0.
    if (!from.isEmpty() && !socket.bind(QHostAddress(from), 0))
        return out;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return out;
    socket.write(request);
    // Starts after the connection is made, so time spent connecting does not count towards waitMs.
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        // Waits in slices of at most 100 ms, so that a close or the deadline is noticed soon. The
        // wait also sends what write() has queued, as no event loop runs here.
        socket.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime())));
        // Read before the state is looked at, or bytes that arrive together with the close would
        // be lost.
        out.bytes += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            out.closedByServer = true;
            break;
        }
        // With untilClose the loop goes on past a whole answer. Tests need that to see a close
        // that follows the answer, or several answers on one connection.
        if (!untilClose && holdsWholeAnswer(out.bytes))
            break;
    }
    out.bytes += socket.readAll();
    return out;
}

// The names in headers are stored in lower case, so look them up that way.
struct ParsedAnswer {
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// Splits a byte stream of answers that all carry Content-Length.
QList<ParsedAnswer> parseAnswers(QByteArray bytes) {
    QList<ParsedAnswer> out;
    // Each pass takes one answer off the front of bytes. A rest without a complete head ends the
    // loop and is dropped.
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        ParsedAnswer a;
        // Splitting at '\n' leaves a '\r' on the lines; trimmed() removes it from the values
        // below.
        const QList<QByteArray> lines = bytes.left(end).split('\n');
        // value() gives an empty array for a missing element, so a malformed status line ends as
        // status 0 and not as an access out of range.
        a.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                a.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
        // Without the header this is 0: the body would stay empty and its bytes would be taken for
        // the next head.
        const qint64 length = a.headers.value("content-length").toLongLong();
        // If fewer bytes are left than announced, mid() returns what there is and the answer is
        // still added. Callers therefore have to compare bodies, not just count answers.
        a.body = bytes.mid(end + 4, length);
        bytes.remove(0, end + 4 + length);
        out.append(a);
    }
    return out;
}

// The prefix "HTTP/1.1 " has 9 characters and the code follows as 3 digits. 0 stands for no
// answer, which connectionTimeOuts expects of an idle connection.
int statusOf(const QByteArray &answer) {
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// A connection from one of the loopback addresses (127.0.0.x all reach the service), so a test
// can play several clients.
std::unique_ptr<QTcpSocket> connectFrom(const QString &address, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    // A null result means that binding or connecting failed; callers check for it before using the
    // socket.
    if (!socket->bind(QHostAddress(address), 0))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

} // namespace

// Most tests write raw bytes through exchange() and judge them with statusOf() or parseAnswers().
// Those that need other limits or time-outs start a service of their own, so the shared one keeps
// its settings. "/v1/lib" serves as the probe: with the cookie it answers 200, without it 302, and
// either shows that the connection was accepted.
class TestServiceProtocol : public QObject {
    Q_OBJECT

    quint16 port() const { return quint16(m_service.baseUrl().port()); }

private slots:
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_cookie = m_service.login();
        QVERIFY(!m_cookie.isEmpty());
    }

    // Qt Test runs this after each data row too, so a rule added for one row of
    // injectedFileAnswers cannot reach the next.
    void cleanup() { QVERIFY(m_service.clearFaults()); }

    // Every refusal but the large body closes at once; that one reads (and drops) what the
    // client still sends, so the client sees the answer instead of a reset.
    void refusedHeads_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Only four bytes of this body are ever sent, so the refusal has to come from the
        // announced length.
        const QByteArray bigBody = "Content-Length: 300000000";
        QTest::newRow("large body, bare LF head")
            << QByteArray("POST /v1/set HTTP/1.1\nHost: x\n" + bigBody + "\n\nxxxx") << 413;
        QTest::newRow("large body, CRLF head")
            << QByteArray("POST /v1/set HTTP/1.1\r\nHost: x\r\n" + bigBody + "\r\n\r\nxxxx") << 413;
        // The head is complete when it arrives. A limit checked only while waiting for the end of
        // the head would let it through.
        QTest::newRow("head over 64 KiB in one write")
            << QByteArray("GET /v1/lib HTTP/1.1\r\nHost: x\r\nX-Pad: " + QByteArray(70000, 'a') +
                          "\r\n\r\n")
            << 431;
        // No line end ever comes, so the limit has to apply to unfinished input as well.
        QTest::newRow("endless head line")
            << QByteArray("GET /v1/lib HTTP/1.1\r\nX-Pad: " + QByteArray(70000, 'a')) << 431;
        // What the parser refuses is in its own table test; one such refusal here shows the
        // connection answers it and closes.
        QTest::newRow("chunked body")
            << QByteArray("POST /v1/set HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nabc\r\n0\r\n\r\n")
            << 411;
    }
    void refusedHeads() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // For 413 the service keeps reading after its answer, so waiting for the close would only
        // use up the time; the exchange stops at the whole answer instead. The other refusals are
        // followed until the close.
        const RawAnswer a = exchange(port(), request, 5000, status != 413);
        QCOMPARE(statusOf(a.bytes), status);
        QVERIFY(a.closedByServer || status == 413);
        // A refused connection must not affect the next client.
        QCOMPARE(m_service.send("GET", QStringLiteral("v1/lib"), {}, jsonHeaders(m_cookie)).status,
                 200);
    }

    // A streamed file longer than the socket's high-water mark is followed by the next
    // pipelined answer only after its last byte.
    void pipelinedAnswersFollowEachOtherWhole() {
        // Fetched on its own first, as the reference for the pipelined copies.
        const auto load = m_service.send("GET", QStringLiteral("v1/soundtrack/1/load"), {},
                                         {{"Cookie", m_cookie}});
        QCOMPARE(load.status, 200);
        // A smaller file could fit into the socket's buffer in one go, and the order of the
        // answers would never be put to the test.
        QVERIFY2(load.body.size() > 256 * 1024, "the test needs a file above 256 KiB");
        const QByteArray one =
            "GET /v1/soundtrack/1/load HTTP/1.1\r\nHost: x\r\nCookie: " + m_cookie + "\r\n\r\n";
        const QByteArray two = "GET /v1/lib HTTP/1.1\r\nHost: x\r\nCookie: " + m_cookie +
                               "\r\nConnection: close\r\n\r\n";
        // The three requests go out in one write. Only the last asks for the close, so reading
        // until the close collects all the answers.
        const RawAnswer a = exchange(port(), one + one + two, 10000, true);
        QVERIFY(a.closedByServer);
        const QList<ParsedAnswer> answers = parseAnswers(a.bytes);
        // Checked before the indexing below, which needs three entries.
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers[0].body, load.body);
        QCOMPARE(answers[1].body, load.body);
        QCOMPARE(answers[2].status, 200);
        // Bytes of the file mixed into this answer would keep it from parsing as a JSON array.
        QVERIFY(QJsonDocument::fromJson(answers[2].body).isArray());
    }

    void bodyWaitingForLeaveIsInvited() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        QVERIFY(socket.waitForConnected(5000));
        // Only the head goes out, announcing the 7 bytes of "Invited".
        socket.write("POST /v1/set HTTP/1.1\r\nHost: x\r\nCookie: " + m_cookie +
                     "\r\nExpect: 100-continue\r\nContent-Length: 7\r\n\r\n");
        QVERIFY(socket.waitForReadyRead(5000));
        // Compared as a whole, so a final answer sent before the body would fail here.
        QCOMPARE(socket.readAll(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        socket.write("Invited");
        QByteArray answer;
        // QTRY_VERIFY evaluates its expression again and again, so each try adds what has arrived
        // since the last one. A plain assignment would lose the earlier parts.
        QTRY_VERIFY(holdsWholeAnswer(answer += socket.readAll()));
        QCOMPARE(statusOf(answer), 200);
        // The answer has to repeat the body, which shows that the bytes sent after the invitation
        // reached the request.
        QVERIFY(answer.contains("Invited"));
    }

    void upgradeOnPlainPathIsIgnored_data() {
        QTest::addColumn<QByteArray>("upgrade");
        QTest::newRow("websocket") << QByteArray("websocket");
        QTest::newRow("h2c") << QByteArray("h2c");
    }
    void upgradeOnPlainPathIsIgnored() {
        QFETCH(QByteArray, upgrade);
        // "Connection" carries both the offer to upgrade and the wish to close. The offer must be
        // passed over and the request answered like any other GET.
        const RawAnswer a =
            exchange(port(), "GET /v1/lib HTTP/1.1\r\nHost: x\r\nCookie: " + m_cookie +
                                 "\r\nConnection: Upgrade, close\r\nUpgrade: " + upgrade +
                                 "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n");
        QCOMPARE(statusOf(a.bytes), 200);
        // value(0) yields an empty answer if nothing could be parsed, so the check fails cleanly
        // instead of reading out of range.
        QVERIFY(QJsonDocument::fromJson(parseAnswers(a.bytes).value(0).body).isArray());
    }

    // HTTP/1.0 keeps no connection open unless asked to, so the close has to come without a
    // Connection header. statusOf() also demands that the answer's own status line says HTTP/1.1.
    void http10ConnectionIsClosedAfterTheAnswer() {
        const RawAnswer a = exchange(
            port(), "GET /v1/lib HTTP/1.0\r\nCookie: " + m_cookie + "\r\n\r\n", 3000, true);
        QCOMPARE(statusOf(a.bytes), 200);
        QVERIFY(a.closedByServer);
    }

    void injectedFileAnswers_data() {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasLength");
        QTest::addColumn<int>("bodyBytes"); // -1: the whole file
        // Without a length, the close alone marks the end of the body.
        QTest::newRow("without length")
            << QJsonObject{{QStringLiteral("no_length"), true}} << 200 << false << -1;
        // The length header is still sent, but only 1000 body bytes follow, which is how a client
        // can tell that the download broke off.
        QTest::newRow("cut after 1000 bytes")
            << QJsonObject{{QStringLiteral("cut_after"), 1000}} << 200 << true << 1000;
        QTest::newRow("server error")
            << QJsonObject{{QStringLiteral("status"), 500},
                           {QStringLiteral("body"), QStringLiteral("boom")}}
            << 500 << true << 4;
    }
    void injectedFileAnswers() {
        QFETCH(QJsonObject, rule);
        QFETCH(int, status);
        QFETCH(bool, hasLength);
        QFETCH(int, bodyBytes);
        // Fetched before the rule is added; afterwards this same request would get the injected
        // answer.
        const auto whole = m_service.send("GET", QStringLiteral("v1/soundtrack/1/load"), {},
                                          {{"Cookie", m_cookie}});
        // Rules name the path with its leading slash, unlike the paths given to send().
        rule.insert(QStringLiteral("path"), QStringLiteral("/v1/soundtrack/1/load"));
        QVERIFY(m_service.addFault(rule));
        // Neither file answer ever counts as whole, one having no length and the other falling
        // short of it, so they are read until the close. The 500 is complete in itself and ends
        // the exchange at once.
        const RawAnswer a = exchange(
            port(),
            "GET /v1/soundtrack/1/load HTTP/1.1\r\nHost: x\r\nCookie: " + m_cookie + "\r\n\r\n",
            5000, status == 200);
        QVERIFY(a.closedByServer || status != 200);
        QCOMPARE(statusOf(a.bytes), status);
        const qsizetype end = a.bytes.indexOf("\r\n\r\n");
        const QByteArray head = a.bytes.left(end).toLower();
        QCOMPARE(head.contains("content-length:"), hasLength);
        const QByteArray body = a.bytes.mid(end + 4);
        // The body is everything after the blank line. It is measured by what arrived, not by what
        // the head announced.
        QCOMPARE(body.size(), bodyBytes < 0 ? whole.body.size() : qsizetype(bodyBytes));
        if (bodyBytes < 0)
            QCOMPARE(body, whole.body);
    }

    void connectionTimeOuts_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status"); // 0: closed without an answer
        // Nothing was asked, so there is nothing to answer. Once part of a request has arrived, as
        // in the rows below, the service says 408 before it closes.
        QTest::newRow("idle connection") << QByteArray() << 0;
        QTest::newRow("head never finished") << QByteArray("GET /v1/lib HTTP/1.1\r\nHost:") << 408;
        QTest::newRow("body never finished")
            << QByteArray("POST /v1/set HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc") << 408;
    }
    void connectionTimeOuts() {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        ReferenceService::Options options;
        // All three limits are cut to half a second, so the close comes well within the 10 seconds
        // that exchange() waits.
        options.extraServeArguments = {QStringLiteral("--head-timeout-ms"), QStringLiteral("500"),
                                       QStringLiteral("--idle-timeout-ms"), QStringLiteral("500"),
                                       QStringLiteral("--body-grace-ms"),   QStringLiteral("500")};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const RawAnswer a = exchange(quint16(service.baseUrl().port()), sent, 10000, true);
        QVERIFY(a.closedByServer);
        QCOMPARE(statusOf(a.bytes), status);
    }

    void connectionCaps_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("per client")
            << QStringList{QStringLiteral("--limit-connections-per-client"), QStringLiteral("3")}
            << 429;
        QTest::newRow("in total") << QStringList{QStringLiteral("--limit-connections"),
                                                 QStringLiteral("3")}
                                  << 503;
    }
    void connectionCaps() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        ReferenceService::Options options;
        options.extraServeArguments = arguments;
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const quint16 p = quint16(service.baseUrl().port());
        // The sockets must stay alive to keep their slots, and a QTcpSocket can be neither copied
        // nor moved, hence the pointers.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // Three is the limit in both rows, so this loop fills it exactly.
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress::LocalHost, p);
            QVERIFY(held.back()->waitForConnected(5000));
            // An answer shows the service has taken the connection, which stays open.
            held.back()->write("GET /v1/lib HTTP/1.1\r\nHost: x\r\n\r\n");
            QByteArray answer;
            QTRY_VERIFY(holdsWholeAnswer(answer += held.back()->readAll()));
            // No cookie is sent, so an accepted connection shows itself by a redirect.
            QCOMPARE(statusOf(answer), 302);
        }
        // The fourth connection goes over the limit. The status tells which one it was: 429 for
        // the client's own cap, 503 for the total.
        const RawAnswer refused = exchange(p, "GET /v1/lib HTTP/1.1\r\n\r\n", 5000, true);
        QCOMPARE(statusOf(refused.bytes), status);
        QVERIFY(refused.closedByServer);
        held.front()->abort();
        held.erase(held.begin());
        // The service may notice the aborted socket a little later, so the probe is repeated. It
        // asks for the close each time, so that the probes do not take up the freed slot
        // themselves.
        QTRY_COMPARE(
            statusOf(exchange(p, "GET /v1/lib HTTP/1.1\r\nConnection: close\r\n\r\n").bytes), 302);
    }

    // A body that keeps coming, a few bytes at a time, ends at its deadline or when it falls
    // below the minimum rate; the idle time-out is far off, so only these can cut it.
    void drippingBodiesAreCut_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("bytesPerTick");
        QTest::addColumn<bool>("cut");
        // 20 bytes per tick make 400 bytes per second, so the body would need 250 seconds and the
        // deadline comes first. A minimum rate of 0 cannot be undercut.
        QTest::newRow("past the deadline")
            << QStringList{QStringLiteral("--body-timeout-ms"), QStringLiteral("1500"),
                           QStringLiteral("--min-body-rate"), QStringLiteral("0")}
            << 100000 << 20 << true;
        // 400 bytes per second stay far below the 2000 demanded once the grace period is over.
        QTest::newRow("below the minimum rate")
            << QStringList{QStringLiteral("--body-grace-ms"), QStringLiteral("300"),
                           QStringLiteral("--min-body-rate"), QStringLiteral("2000")}
            << 100000 << 20 << true;
        // 400 × 20 = 8000 bytes per second, four times the minimum. The 6000 bytes take 15 ticks,
        // about 750 ms, so the body runs on past the 300 ms of grace and its rate really matters.
        QTest::newRow("steady above the minimum rate")
            << QStringList{QStringLiteral("--body-grace-ms"), QStringLiteral("300"),
                           QStringLiteral("--min-body-rate"), QStringLiteral("2000")}
            << 6000 << 400 << false;
    }
    void drippingBodiesAreCut() {
        QFETCH(QStringList, arguments);
        QFETCH(int, bodyBytes);
        QFETCH(int, bytesPerTick);
        QFETCH(bool, cut);
        ReferenceService::Options options;
        options.extraServeArguments =
            QStringList{QStringLiteral("--idle-timeout-ms"), QStringLiteral("60000")} + arguments;
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(service.baseUrl().port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /v1/set HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     QByteArray::number(bodyBytes) + "\r\n\r\n");
        int sent = 0;
        QTimer drip;
        // Every 50 ms, so bytesPerTick × 20 is the rate in bytes per second.
        drip.setInterval(50);
        connect(&drip, &QTimer::timeout, &socket, [&] {
            // The last piece may be shorter, so that no byte goes out beyond the announced length.
            const int n = std::min(bytesPerTick, bodyBytes - sent);
            socket.write(QByteArray(n, 'x'));
            sent += n;
            if (sent == bodyBytes)
                drip.stop();
        });
        drip.start();
        QByteArray answer;
        // The waiting macro runs the event loop, without which the timer would not fire and no
        // body would be sent.
        QTRY_VERIFY_WITH_TIMEOUT(holdsWholeAnswer(answer += socket.readAll()), 15000);
        drip.stop();
        if (cut) {
            QCOMPARE(statusOf(answer), 408);
            // The answer came while the body was still under way, so it was the service that ended
            // it.
            QVERIFY(sent < bodyBytes);
            // The close may arrive after the answer, so it is waited for.
            QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        } else {
            // The request carries no cookie, so a body that is let through ends in 403 and not in
            // 200; what matters is that it is no 408.
            QCOMPARE(sent, bodyBytes);
            QCOMPARE(statusOf(answer), 403);
        }
    }

    // Clients that hold every slot with bodies that never end: a client from another address
    // still gets in, in place of one of the address that holds the most; that address itself
    // gets no more.
    void fullServiceMakesRoomForAnotherAddress_data() {
        QTest::addColumn<QStringList>("holders"); // one address per held connection
        QTest::addColumn<QString>("newcomer");
        QTest::addColumn<int>("perClient");
        QTest::addColumn<int>("status");
        const QString two = QStringLiteral("127.0.0.2"), three = QStringLiteral("127.0.0.3");
        // Six connections from one address are all accepted here with perClient at 0, so 0 has to
        // mean no cap.
        QTest::newRow("one address holds every slot")
            << QStringList(6, two) << QStringLiteral("127.0.0.1") << 0 << 302;
        // Here the two holding addresses have three connections each, so neither holds more than
        // the other.
        QTest::newRow("two addresses at their cap") << (QStringList(3, two) + QStringList(3, three))
                                                    << QStringLiteral("127.0.0.1") << 3 << 302;
        // The newcomer shares the holders' address, so nobody makes room and the total limit
        // answers with 503.
        QTest::newRow("the address that holds them") << QStringList(6, two) << two << 0 << 503;
    }
    void fullServiceMakesRoomForAnotherAddress() {
        QFETCH(QStringList, holders);
        QFETCH(QString, newcomer);
        QFETCH(int, perClient);
        QFETCH(int, status);
        ReferenceService::Options options;
        // The total equals the number of holders, so the service is full before the newcomer
        // connects.
        options.extraServeArguments = {
            QStringLiteral("--limit-connections"), QString::number(holders.size()),
            QStringLiteral("--limit-connections-per-client"), QString::number(perClient)};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const quint16 p = quint16(service.baseUrl().port());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        // A QSignalSpy cannot be copied, so the list holds shared pointers to them.
        QList<std::shared_ptr<QSignalSpy>> closed;
        for (const QString &address : std::as_const(holders)) {
            held.push_back(connectFrom(address, p));
            QTcpSocket *socket = held.back().get();
            QVERIFY(socket);
            // An answer shows the service has taken the connection; then a body that never
            // comes in full.
            socket->write("GET /v1/lib HTTP/1.1\r\nHost: x\r\n\r\n");
            QByteArray answer;
            QTRY_VERIFY(holdsWholeAnswer(answer += socket->readAll()));
            QCOMPARE(statusOf(answer), 302);
            // Only 3 of the 1000 announced bytes are sent, so the request stays open and the slot
            // stays taken.
            socket->write("POST /v1/set HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc");
            closed.append(std::make_shared<QSignalSpy>(socket, &QTcpSocket::disconnected));
        }
        const std::unique_ptr<QTcpSocket> fresh = connectFrom(newcomer, p);
        QVERIFY(fresh);
        fresh->write("GET /v1/lib HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        QTRY_VERIFY(holdsWholeAnswer(answer += fresh->readAll()));
        QCOMPARE(statusOf(answer), status);
        // Nothing is asked of the holders when the newcomer is refused.
        if (status == 302) {
            // The slot came from one of the holders.
            QTRY_VERIFY(std::any_of(closed.begin(), closed.end(),
                                    [](const auto &spy) { return !spy->isEmpty(); }));
        }
    }

    // A client that asks for downloads and reads nothing: once the answer stops moving, its
    // connection goes and the address's only slot is free again.
    void unreadAnswersGiveTheirSlotUp() {
        // The idle time-out is set far beyond the test's own waiting time, so a slot freed within
        // it was not freed by idleness.
        ReferenceService::Options options;
        options.extraServeArguments = {QStringLiteral("--limit-connections-per-client"),
                                       QStringLiteral("1"),
                                       QStringLiteral("--write-timeout-ms"),
                                       QStringLiteral("1500"),
                                       QStringLiteral("--idle-timeout-ms"),
                                       QStringLiteral("60000")};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        QVERIFY(!cookie.isEmpty());
        const quint16 p = quint16(service.baseUrl().port());
        // The login came from 127.0.0.1; the reader and the probes share another address.
        const QString address = QStringLiteral("127.0.0.2");
        QTcpSocket reader;
        // Takes a byte and then nothing: the rest stays with the system until its buffers
        // are full.
        reader.setReadBufferSize(1);
        QVERIFY(reader.bind(QHostAddress(address), 0));
        reader.connectToHost(QHostAddress::LocalHost, p);
        QVERIFY(reader.waitForConnected(5000));
        QByteArray requests;
        // One answer could vanish into the system's buffers and look delivered. With a track above
        // 256 KiB, as the pipelining test demands, a hundred of them come to more than 25 MiB.
        for (int i = 0; i < 100; ++i)
            requests +=
                "GET /v1/soundtrack/1/load HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n";
        reader.write(requests);
        QVERIFY(reader.waitForReadyRead(5000));
        const QByteArray probe = "GET /v1/lib HTTP/1.1\r\nConnection: close\r\n\r\n";
        // Proves that the reader holds the slot; without this, the 302 below would say nothing. It
        // has to run before the 1500 ms are over.
        QCOMPARE(statusOf(exchange(p, probe, 2000, true, address).bytes), 429);
        // The same probe gets in once the stalled connection is gone. Each try is closed again and
        // leaves the slot free for the next.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(exchange(p, probe, 2000, true, address).bytes), 302,
                                  15000);
    }

    void streamsAreCountedPerUser() {
        ReferenceService::Options options;
        options.extraServeArguments = {QStringLiteral("--limit-streams-per-user"),
                                       QStringLiteral("2")};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        const quint16 p = quint16(service.baseUrl().port());
        const QByteArray request = "GET /sse HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        // An event stream has no end to wait for, so the first bytes with the status line are
        // enough. The sockets stay open and keep counting.
        for (int i = 0; i < 2; ++i) {
            streams.push_back(std::make_unique<QTcpSocket>());
            streams.back()->connectToHost(QHostAddress::LocalHost, p);
            QVERIFY(streams.back()->waitForConnected(5000));
            streams.back()->write(request);
            QVERIFY(streams.back()->waitForReadyRead(5000));
            QCOMPARE(statusOf(streams.back()->readAll()), 200);
        }
        // The same cookie means the same user, whose two streams are both in use.
        QCOMPARE(statusOf(exchange(p, request, 1000).bytes), 429);
        streams.front()->abort();
        streams.erase(streams.begin());
        // An accepted stream does not finish, so the exchange lasts its full 500 ms. Its socket
        // then goes out of scope and gives the stream back.
        QTRY_COMPARE(statusOf(exchange(p, request, 500).bytes), 200);
    }

private:
    ReferenceService m_service;
    QByteArray m_cookie;
};

KV_TEST_GUILESS_MAIN(TestServiceProtocol)
#include "tst_service_protocol.moc"
