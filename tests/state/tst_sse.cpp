/*
 * Runs the Sse client against a hand-driven HTTP server on the loopback address and checks the
 * parsing of split input, reconnecting with the latest cookie, the end after a refusal, the size
 * cap and close(). StreamPeer records each request head, replies with its current status and emits
 * answered(); the tests then write stream bytes to its socket and watch the client's signals. The
 * peer works on the test's event loop, so it accepts and answers nothing until a wait runs that
 * loop. Sse::instance() is shared between tests, so cleanup() closes what is left.
 */
#include "core/platform/logger.h"
#include "services/sse.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include "test_main.h"

namespace {

// A loopback peer that answers the event-stream request by hand and keeps the socket, so
// the test writes the stream piece by piece and ends it when it wants.
class StreamPeer : public QObject {
    Q_OBJECT
public:
    // Port 0 lets the system choose a free port, so url() is meaningful only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/sse").arg(m_server.serverPort()));
    }

    // Read when a request head is complete, so a change applies to the next request.
    QByteArray status = "200 OK";
    QList<QByteArray> heads;
    // The newest connection; a reconnect replaces it, so a test that needs the earlier one keeps
    // its own pointer.
    QPointer<QTcpSocket> socket;
    QList<QPointer<QTcpSocket>> accepted;

    bool allClosed() const {
        for (const auto &s : accepted)
            if (s && s->state() == QAbstractSocket::ConnectedState)
                return false;
        return true;
    }
    int connections = 0;

    StreamPeer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *next = m_server.nextPendingConnection()) {
                ++connections;
                socket = next;
                accepted.append(next);
                connect(next, &QTcpSocket::readyRead, this, [this, next] { read(next); });
            }
        });
    }

Q_SIGNALS:
    void answered();

private:
    void read(QTcpSocket *from) {
        m_buffer += from->readAll();
        // A head may arrive in several reads; it stays in the buffer until the blank line that
        // ends it.
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        heads.append(m_buffer.left(end));
        m_buffer.clear();
        from->write("HTTP/1.1 " + status + "\r\nContent-Type: text/event-stream\r\n");
        // Without a Content-Length the 200 body runs until the connection closes, which keeps the
        // stream open. Other statuses declare an empty body and so are complete at once.
        if (status.startsWith("200"))
            from->write("Cache-Control: no-cache\r\n\r\n");
        else
            from->write("Content-Length: 0\r\n\r\n");
        from->flush();
        Q_EMIT answered();
    }

    QTcpServer m_server;
    QByteArray m_buffer;
};

QByteArray headerOf(const QByteArray &head, const QByteArray &name) {
    for (const QByteArray &line : head.split('\n')) {
        // Splits at the first colon, so a value such as a host with a port stays whole; the
        // request line has no colon and is passed over. An absent header gives an empty result.
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

class TestSse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        logger().setSink([](const QString &) {});
    }

    void cleanup() {
        if (Sse *sse = Sse::instance())
            sse->close();
        // One turn of the event loop runs what close() left posted while the quiet sink is still
        // in place.
        QTest::qWait(0);
        logger().setSink({});
    }

    void messagesArriveAndADroppedStreamIsOpenedAgain() {
        StreamPeer peer;
        QVERIFY(peer.listen());
        QSignalSpy answered(&peer, &StreamPeer::answered);
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc"));
        // Open means the stream is wanted, even before the server has answered or between
        // attempts; isConnected() tells whether it is running now.
        QVERIFY(sse->isOpen());
        QSignalSpy messages(sse, &Sse::message);
        QSignalSpy connected(sse, &Sse::connected);
        QSignalSpy dropped(sse, &Sse::dropped);
        QSignalSpy closed(sse, &Sse::closed);
        QVERIFY(answered.wait());

        const QByteArray head = peer.heads.constFirst();
        QVERIFY(head.startsWith("GET /sse HTTP/1.1"));
        QCOMPARE(headerOf(head, "Accept"), QByteArray("text/event-stream"));
        QCOMPARE(headerOf(head, "login"), QByteArray("anna"));
        QCOMPARE(headerOf(head, "Cookie"), QByteArray("sid=abc"));
        QTRY_COMPARE(connected.size(), 1);
        QVERIFY(sse->isConnected());

        // The input covers a comment line, a default event type, joined data lines, an event type
        // that is passed over, and a CR LF pair and a two-byte UTF-8 character each cut between
        // writes. Nine pieces give four messages.
        const QList<QByteArray> pieces = {
            ": connected\n\n",
            "event: message\ndata: one\n\n",
            "data: two\ndata: lines\n\n",
            "event: ping\ndata: not for us\n\n",
            "event: message\r",
            "\ndata: {\"id\":3}\r\n\r\n",
            "data: caf\xC3",
            "\xA9\n\n",
            // Cut off before its end: never dispatched, and not carried into the next stream.
            "data: half",
        };
        for (const QByteArray &piece : pieces) {
            peer.socket->write(piece);
            peer.socket->flush();
            // Gives the client a chance to read this piece before the next is written, so the cuts
            // are less likely to be joined on the way.
            QTest::qWait(0);
        }
        while (messages.size() < 4)
            QVERIFY(messages.wait());
        QList<QString> received;
        for (const auto &args : messages)
            received.append(args.at(0).toString());
        QCOMPARE(received, (QList<QString>{"one", "two\nlines", "{\"id\":3}",
                                           QString::fromUtf8("caf\xC3\xA9")}));

        // The service goes away: the stream is asked for again, with the session it was
        // given last, and carries on.
        sse->setSessionCookie(QStringLiteral("sid=new"));
        peer.socket->disconnectFromHost();
        QVERIFY(dropped.wait());
        QVERIFY(sse->isOpen());
        QVERIFY(!sse->isConnected());
        QVERIFY(closed.isEmpty());
        QCOMPARE(Sse::instance(), sse);
        QVERIFY(answered.wait(Sse::kFirstRetryMs + 5000));
        QCOMPARE(headerOf(peer.heads.constLast(), "Cookie"), QByteArray("sid=new"));
        QTRY_COMPARE(connected.size(), 2);
        peer.socket->write("data: again\n\n");
        peer.socket->flush();
        QTRY_COMPARE(messages.size(), 5);
        // Exactly "again" shows that the unfinished "half" from the first connection was
        // discarded.
        QCOMPARE(messages.constLast().at(0).toString(), QStringLiteral("again"));

        // After close() nothing is asked again; the next sign-in opens a new one.
        QPointer<Sse> old(sse);
        // closed() is emitted and the instance cleared before close() returns, but the object is
        // deleted later from the event loop, so `sse` must not be used past this point.
        sse->close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!Sse::instance());
        QTRY_VERIFY(!old);
        QTRY_VERIFY(peer.allClosed());
        // Counted once the old sockets are down, so a single extra connection afterwards shows
        // that the closed client did not reconnect.
        const int connectionsBefore = peer.connections;
        Sse *next = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=def"));
        QVERIFY(next->isOpen());
        QVERIFY(answered.wait());
        QCOMPARE(peer.connections, connectionsBefore + 1);
        QCOMPARE(headerOf(peer.heads.constLast(), "Cookie"), QByteArray("sid=def"));
    }

    // A failed attempt is repeated after a pause; a refused session is not asked again.
    void failedAttemptsAreRepeatedRefusalsAreNot_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("repeated");
        QTest::newRow("503 unavailable") << QByteArray("503 Service Unavailable") << true;
        QTest::newRow("429 too many") << QByteArray("429 Too Many Requests") << true;
        QTest::newRow("403 refused") << QByteArray("403 Forbidden") << false;
        QTest::newRow("401 refused") << QByteArray("401 Unauthorized") << false;
    }

    void failedAttemptsAreRepeatedRefusalsAreNot() {
        QFETCH(QByteArray, status);
        QFETCH(bool, repeated);
        StreamPeer peer;
        peer.status = status;
        QVERIFY(peer.listen());
        QSignalSpy answered(&peer, &StreamPeer::answered);
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc"));
        QSignalSpy connected(sse, &Sse::connected);
        QSignalSpy closed(sse, &Sse::closed);
        QVERIFY(answered.wait());
        if (!repeated) {
            // A refusal ends the client from inside, and unlike close() it leaves the instance in
            // place, now not open.
            QVERIFY(closed.wait());
            QVERIFY(!sse->isOpen());
            QCOMPARE(peer.heads.size(), 1);
            QCOMPARE(Sse::instance(), sse);
            return;
        }
        // The service answers again: the next attempt gets the stream.
        peer.status = "200 OK";
        QVERIFY(answered.wait(Sse::kFirstRetryMs + 5000));
        QTRY_COMPARE(connected.size(), 1);
        QVERIFY(closed.isEmpty());
        QCOMPARE(peer.heads.size(), 2);
    }

    // A peer that never ends a line (or an event) must not make the client buffer and rescan
    // it for ever: past the cap the connection is dropped, as for a broken body (and asked
    // for again later, like any dropped stream).
    void endlessLineOrEventDropsTheConnection_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("line without end") << QByteArray("data: ") << QByteArray(64 * 1024, 'a');
        // Each unit is a finished line of 6 + 61440 + 1 = 61447 bytes, but no blank line ends the
        // event, so it is the collected event that grows.
        QTest::newRow("event without end")
            << QByteArray() << QByteArray("data: ") + QByteArray(60 * 1024, 'b') + '\n';
    }

    void endlessLineOrEventDropsTheConnection() {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, unit);
        StreamPeer peer;
        QVERIFY(peer.listen());
        QSignalSpy answered(&peer, &StreamPeer::answered);
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc"));
        QSignalSpy messages(sse, &Sse::message);
        QSignalSpy dropped(sse, &Sse::dropped);
        QVERIFY(answered.wait());
        QPointer<QTcpSocket> server = peer.socket;
        server->write("data: before\n\n" + prefix);
        // Integer division rounds down, so one extra unit passes the cap and another gives slack:
        // a cap of 4.5 units gives 4 + 2 = 6 writes.
        const qsizetype needed = Sse::kMaxLineBytes / unit.size() + 2;
        for (qsizetype i = 0; i < needed && server && dropped.isEmpty(); ++i) {
            server->write(unit);
            server->flush();
            QTest::qWait(1);
        }
        QTRY_COMPARE(dropped.size(), 1);
        QVERIFY(!sse->isConnected());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("before"));
        QTRY_VERIFY(peer.allClosed());
    }

    void closeWhileOpenEndsTheConnection() {
        StreamPeer peer;
        QVERIFY(peer.listen());
        QSignalSpy answered(&peer, &StreamPeer::answered);
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc"));
        QSignalSpy closed(sse, &Sse::closed);
        QVERIFY(answered.wait());
        // Gives the client a turn to take in the response head, so that close() meets a running
        // stream.
        QTest::qWait(0);
        QPointer<QTcpSocket> server = peer.socket;
        QSignalSpy gone(server.data(), &QTcpSocket::disconnected);
        sse->close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!Sse::instance());
        QVERIFY(gone.wait());
    }
};

KV_TEST_GUILESS_MAIN(TestSse)
#include "tst_sse.moc"
