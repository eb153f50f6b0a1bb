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
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/sse").arg(m_server.serverPort()));
    }

    QByteArray status = "200 OK";
    QList<QByteArray> heads;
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
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        heads.append(m_buffer.left(end));
        m_buffer.clear();
        from->write("HTTP/1.1 " + status + "\r\nContent-Type: text/event-stream\r\n");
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
        QTest::qWait(0);
        logger().setSink({});
    }

    void messagesArriveUntilTheStreamEndsAndItStaysClosed() {
        StreamPeer peer;
        QVERIFY(peer.listen());
        QSignalSpy answered(&peer, &StreamPeer::answered);
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc"));
        QVERIFY(sse->isOpen());
        QSignalSpy messages(sse, &Sse::message);
        QSignalSpy closed(sse, &Sse::closed);
        QVERIFY(answered.wait());

        const QByteArray head = peer.heads.constFirst();
        QVERIFY(head.startsWith("GET /sse HTTP/1.1"));
        QCOMPARE(headerOf(head, "Accept"), QByteArray("text/event-stream"));
        QCOMPARE(headerOf(head, "login"), QByteArray("anna"));
        QCOMPARE(headerOf(head, "Cookie"), QByteArray("sid=abc"));

        const QList<QByteArray> pieces = {
            ": connected\n\n",
            "event: message\ndata: one\n\n",
            "data: two\ndata: lines\n\n",
            "event: ping\ndata: not for us\n\n",
            "event: message\r",
            "\ndata: {\"id\":3}\r\n\r\n",
            "data: caf\xC3",
            "\xA9\n\n",
        };
        for (const QByteArray &piece : pieces) {
            peer.socket->write(piece);
            peer.socket->flush();
            QTest::qWait(0);
        }
        while (messages.size() < 4)
            QVERIFY(messages.wait());
        QList<QString> received;
        for (const auto &args : messages)
            received.append(args.at(0).toString());
        QCOMPARE(received, (QList<QString>{"one", "two\nlines", "{\"id\":3}",
                                           QString::fromUtf8("caf\xC3\xA9")}));

        peer.socket->disconnectFromHost();
        QVERIFY(closed.wait());
        QVERIFY(!sse->isOpen());
        // Within one sign-in the broken connection is not opened again.
        QCOMPARE(Sse::instance(), sse);
        // (Qt may have resent the request on its own when the peer hung up; that connection
        // must be dropped by the client.)
        QTRY_VERIFY(peer.allClosed());
        const int connectionsBefore = peer.connections;
        QCOMPARE(Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc")), sse);
        QTest::qWait(50);
        QCOMPARE(peer.connections, connectionsBefore);
        QCOMPARE(messages.size(), 4);

        // After close() the next sign-in opens a new one.
        QPointer<Sse> old(sse);
        sse->close();
        QVERIFY(!Sse::instance());
        QTRY_VERIFY(!old);
        Sse *next = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=def"));
        QVERIFY(next->isOpen());
        QVERIFY(answered.wait());
        QCOMPARE(peer.connections, connectionsBefore + 1);
        QCOMPARE(headerOf(peer.heads.constLast(), "Cookie"), QByteArray("sid=def"));
    }

    // A peer that never ends a line (or an event) must not make the client buffer and rescan
    // it for ever: past the cap the connection is dropped, as for a broken body.
    void endlessLineOrEventDropsTheConnection_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("line without end") << QByteArray("data: ") << QByteArray(64 * 1024, 'a');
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
        QSignalSpy closed(sse, &Sse::closed);
        QVERIFY(answered.wait());
        QPointer<QTcpSocket> server = peer.socket;
        server->write("data: before\n\n" + prefix);
        const qsizetype needed = Sse::kMaxLineBytes / unit.size() + 2;
        for (qsizetype i = 0; i < needed && server && closed.isEmpty(); ++i) {
            server->write(unit);
            server->flush();
            QTest::qWait(1);
        }
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!sse->isOpen());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("before"));
        QTRY_VERIFY(peer.allClosed());
    }

    void refusedStreamIsClosed() {
        StreamPeer peer;
        peer.status = "403 Forbidden";
        QVERIFY(peer.listen());
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QString());
        QSignalSpy closed(sse, &Sse::closed);
        QSignalSpy messages(sse, &Sse::message);
        QVERIFY(closed.wait());
        QVERIFY(!sse->isOpen());
        QVERIFY(messages.isEmpty());
        QCOMPARE(Sse::instance(), sse);
    }

    void closeWhileOpenEndsTheConnection() {
        StreamPeer peer;
        QVERIFY(peer.listen());
        QSignalSpy answered(&peer, &StreamPeer::answered);
        Sse *sse = Sse::open(peer.url(), QStringLiteral("anna"), QStringLiteral("sid=abc"));
        QSignalSpy closed(sse, &Sse::closed);
        QVERIFY(answered.wait());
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
