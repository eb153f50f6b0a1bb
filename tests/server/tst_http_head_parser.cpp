// The service's request head parser and head scanner, byte for byte: what a head becomes,
// and which heads are refused with which status.

#include "http_head_parser.h"

#include <QTest>

#include "test_main.h"

// Two kinds of table drive most of this: heads given whole to the parser, and buffers given to the
// scanner that looks for where a head ends.
class TestHttpHeadParser : public QObject {
    Q_OBJECT

private slots:
    void heads_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        // A nonzero status means the head itself was refused. A nonzero framingStatus means the
        // head was parsed but its body can't be accepted, so method and path are still filled in
        // and compared.
        QTest::addColumn<int>("framingStatus");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("bodyLength");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<bool>("webSocket");
        const auto ok = [](const char *name, const QByteArray &head, const QByteArray &method,
                           const QString &path, qint64 body, bool close, bool ws = false) {
            QTest::newRow(name) << head << 0 << 0 << method << path << body << close << ws;
        };
        // Only the status counts in these rows. The remaining values just fill the columns, since
        // heads() returns before comparing them.
        const auto refused = [](const char *name, const QByteArray &head, int status) {
            QTest::newRow(name) << head << status << 0 << QByteArray() << QString() << qint64(0)
                                << false << false;
        };
        const auto badBody = [](const char *name, const QByteArray &head, int status,
                                qint64 body = 0) {
            QTest::newRow(name) << head << 0 << status << QByteArray("POST")
                                << QStringLiteral("/v1/set") << body << false << false;
        };
        ok("plain GET", "GET /v1/lib HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/v1/lib", 0, false);
        ok("bare LF head", "GET /v1/lib HTTP/1.1\nHost: x\nConnection: close\n\n", "GET", "/v1/lib",
           0, true);
        ok("HTTP/1.0 closes", "GET /v1/lib HTTP/1.0\r\n\r\n", "GET", "/v1/lib", 0, true);
        ok("later minor version is 1.1", "GET /v1/lib HTTP/1.9\r\n\r\n", "GET", "/v1/lib", 0,
           false);
        // Connection is a list of tokens compared without regard to case, so "Close" counts even
        // after keep-alive.
        ok("close among other tokens", "GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n",
           "GET", "/", 0, true);
        // The scheme and host are dropped from an absolute target, and the query is not part of
        // the path.
        ok("absolute target", "GET http://example.org/v1/lib?q=1 HTTP/1.1\r\n\r\n", "GET",
           "/v1/lib", 0, false);
        ok("escaped path", "GET /share/set/a%20b HTTP/1.1\r\n\r\n", "GET", "/share/set/a b", 0,
           false);
        ok("body length", "POST /v1/set HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "POST", "/v1/set",
           5, false);
        // Repeated equal lengths collapse into one value, so "5, 5" means 5, while "5, 6" below is
        // refused.
        ok("same length twice", "POST /v1/set HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n", "POST",
           "/v1/set", 5, false);
        ok("websocket upgrade",
           "GET /0/user/phone-confirm HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: "
           "websocket\r\n\r\n",
           "GET", "/0/user/phone-confirm", 0, false, true);
        // An Upgrade header alone isn't enough: the protocol must be websocket, and a request for
        // another one is served as an ordinary GET.
        ok("h2c is no websocket", "GET /v1/lib HTTP/1.1\r\nUpgrade: h2c\r\n\r\n", "GET", "/v1/lib",
           0, false);

        refused("folded header", "GET /v1/lib HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n  2\r\n\r\n", 400);
        refused("header without a name", "GET /v1/lib HTTP/1.1\r\n: x\r\n\r\n", 400);
        refused("header name with a space", "GET /v1/lib HTTP/1.1\r\nX A: 1\r\n\r\n", 400);
        // A CR without LF doesn't end a line. X-B must neither become a header of its own nor stay
        // hidden in the value of X-A.
        refused("bare CR in a header value", "GET /v1/lib HTTP/1.1\r\nX-A: 1\rX-B: 2\r\n\r\n", 400);
        refused("bare CR in the request line", "GET /v1/lib\rX HTTP/1.1\r\n\r\n", 400);
        // The explicit size of 35 bytes is needed because QByteArray would otherwise stop at the
        // NUL. The space after \0 matters too: "\02" would be read as a single octal escape.
        refused("NUL in a header value",
                QByteArray("GET /v1/lib HTTP/1.1\r\nX-A: 1\0 2\r\n\r\n", 35), 400);
        // A well-formed version with an unsupported major number gets 505. Text that isn't an HTTP
        // version at all, as in the next row, is a plain 400.
        refused("unknown version", "GET /v1/lib HTTP/3.0\r\n\r\n", 505);
        refused("not a version", "GET /v1/lib HTTX/1.1\r\n\r\n", 400);
        refused("no target", "GET HTTP/1.1\r\n\r\n", 400);
        refused("lower-case method", "get /v1/lib HTTP/1.1\r\n\r\n", 400);
        refused("target without a path", "GET v1/lib HTTP/1.1\r\n\r\n", 400);

        // With two different lengths there is no telling where the body ends and the next request
        // starts, so neither is chosen.
        badBody("conflicting lengths",
                "POST /v1/set HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400);
        badBody("conflicting length list", "POST /v1/set HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n",
                400);
        badBody("signed length", "POST /v1/set HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400);
        // Chunked bodies aren't accepted: the client is told with 411 that a length is required.
        badBody("chunked body", "POST /v1/set HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411);
        // The length is kept so the refused body can be read and dropped.
        badBody("body over the limit", "POST /v1/set HTTP/1.1\r\nContent-Length: 300000000\r\n\r\n",
                413, 300000000);
    }
    void heads() {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        // The second argument is 1,048,576, which the 300,000,000 bytes announced in the last row
        // exceed.
        const http::ParsedHead parsed = http::parseHead(head, 1 << 20);
        QCOMPARE(parsed.status, status);
        // A refused head has no request to compare, and the remaining columns of its row are
        // placeholders.
        if (status != 0)
            return;
        QTEST(parsed.framingStatus, "framingStatus");
        QTEST(parsed.request.method, "method");
        QTEST(parsed.request.path, "path");
        QTEST(parsed.bodyLength, "bodyLength");
        QTEST(parsed.closeAfter, "closeAfter");
        QTEST(parsed.webSocketUpgrade, "webSocket");
    }

    // Header names match in any case, and repeated ones are joined in the order they arrive.
    void repeatedHeadersAreJoined() {
        const http::ParsedHead parsed = http::parseHead(
            "GET /v1/lib?q=a%20b HTTP/1.1\r\nCookie: a=1\r\nX-Tag: one\r\ncookie: b=2\r\n"
            "X-TAG: two\r\nExpect: 100-continue\r\n\r\n",
            1 << 20);
        QCOMPARE(parsed.status, 0);
        // Cookies are joined with "; ", the separator used inside a Cookie header, so the lookup
        // of b below finds the second one. Other headers are joined with a comma.
        QCOMPARE(parsed.request.header("cookie"), QByteArray("a=1; b=2"));
        QCOMPARE(parsed.request.cookie("b"), QByteArray("2"));
        QCOMPARE(parsed.request.header("x-tag"), QByteArray("one, two"));
        QCOMPARE(parsed.request.query.queryItemValue(QStringLiteral("q")), QStringLiteral("a b"));
        QVERIFY(parsed.expectsContinue);
    }

    // The connection scans a growing buffer; a blank line split across two reads is found
    // when the second read arrives, and a head that cannot fit is refused before it ends.
    void scans_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("then");
        // The offset just past the blank line, or -1 while none has been found.
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("tooLarge");
        const QByteArray head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("whole head") << head << QByteArray() << int(head.size()) << false;
        // The 14 characters of the request line and two LFs give 16, so "rest" is left in the
        // buffer as the start of what follows.
        QTest::newRow("bare LF head")
            << QByteArray("GET / HTTP/1.1\n\nrest") << QByteArray() << 16 << false;
        // The first read lacks only the final LF.
        QTest::newRow("blank line split")
            << head.first(head.size() - 1) << head.last(1) << int(head.size()) << false;
        QTest::newRow("unfinished")
            << QByteArray("GET / HTTP/1.1\r\nHost:") << QByteArray() << -1 << false;
        // The blank line is found, at 16 + 7 + 200 + 4 = 227, yet the head is still too large for
        // the limit of 100. Finding the end and being within the limit are reported separately.
        QTest::newRow("long finished head")
            << QByteArray("GET / HTTP/1.1\r\nX-Pad: " + QByteArray(200, 'a') + "\r\n\r\n")
            << QByteArray() << 227 << true;
        // At 223 bytes without a blank line the limit is already passed, so there is no need to
        // wait for the end.
        QTest::newRow("endless line")
            << QByteArray("GET / HTTP/1.1\r\nX-Pad: " + QByteArray(200, 'a')) << QByteArray() << -1
            << true;
    }
    void scans() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, then);
        constexpr qsizetype kLimit = 100;
        http::HeadScan scan = http::scanHead(first, 0, kLimit);
        if (!then.isEmpty()) {
            QCOMPARE(scan.end, -1);
            // The second call gets the joined buffer and starts from the offset the first one
            // reported. The split row passes only if that offset still lets a blank line across
            // the join be recognised.
            scan = http::scanHead(QByteArray(first + then), scan.scanned, kLimit);
        }
        QTEST(int(scan.end), "end");
        QTEST(scan.tooLarge, "tooLarge");
    }
};

KV_TEST_GUILESS_MAIN(TestHttpHeadParser)
#include "tst_http_head_parser.moc"
