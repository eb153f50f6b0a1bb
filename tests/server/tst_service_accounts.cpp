// Accounts of the reference service: login and session check, sign-up, recovery,
// password change, the e-mail change that needs a fresh login, the phone confirmation over
// the websocket, and the streams of sessions that a password change or recovery ends.

#include "service_test_helpers.h"

#include "test_main.h"
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

// The login, sign-up and recovery tests share m_service and depend on their order, which Qt Test
// takes from the declarations: recovery changes the test user's password, so it comes after the
// tests that log in with the first one. The later tests start services of their own.
class TestServiceAccounts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }

    void loginGivesSessionCookieWithAttributes() {
        const auto r =
            m_service.send("POST", QStringLiteral("0/user/login"),
                           (m_service.user() + u':' + m_service.password()).toUtf8().toBase64(),
                           {{"Content-Type", "text/plain"}});
        QCOMPARE(r.status, 200);
        const QByteArray cookie = r.header("set-cookie");
        QVERIFY(cookie.contains("; Path=/"));
        // Keeps the part before the first semicolon, name and value, which is the form a client
        // sends back in its Cookie header. The attributes after it are meant for the client alone.
        const QByteArray value = cookie.left(cookie.indexOf(';'));
        QVERIFY(value.startsWith("kvsid="));
        QVERIFY(value.size() - 6 >= 32); // at least 128 bits of session id
        // The cookie cut from the reply must work as it stands, so the login has really opened a
        // session.
        QCOMPARE(m_service.send("GET", QStringLiteral("v1/lang"), {}, jsonHeaders(value)).status,
                 200);
    }

    void loginRefusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("wrong password") << QByteArray("tester:nope").toBase64();
        QTest::newRow("unknown user") << QByteArray("ghost:whatever1").toBase64();
        // Percent signs aren't in the Base64 alphabet, so this body is sent raw and has to be
        // refused before any login is looked up.
        QTest::newRow("not base64") << QByteArray("%%%");
        // Decodes without trouble but has no colon, so there is no password to compare.
        QTest::newRow("no colon") << QByteArray("tester").toBase64();
    }
    void loginRefusals() {
        QFETCH(QByteArray, body);
        const auto r = m_service.send("POST", QStringLiteral("0/user/login"), body,
                                      {{"Content-Type", "text/plain"}});
        // Any status from 400 to 499 will do, since the four bodies fail for different reasons.
        // What matters is that none of them gets a cookie.
        QVERIFY(r.status >= 400 && r.status < 500);
        QVERIFY(r.header("set-cookie").isEmpty());
    }

    void sessionCheckTellsExpiredFromUnknown() {
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        QVERIFY(!cookie.isEmpty());
        // A session id the service doesn't know gets 403, and so does an empty cookie. An expired
        // session gets 401 below, so a client can tell that it was logged in once and should log
        // in again.
        QCOMPARE(service.send("GET", QStringLiteral("v1/lang"), {}, jsonHeaders("kvsid=00")).status,
                 403);
        QCOMPARE(service.send("GET", QStringLiteral("v1/lang"), {}, jsonHeaders("")).status, 403);
        // Expires the sessions on the service's side while the client keeps its cookie, so the
        // same header can be sent before and after.
        QVERIFY(service.expireSessions(service.user()));
        QCOMPARE(service.send("GET", QStringLiteral("v1/lang"), {}, jsonHeaders(cookie)).status,
                 401);
        // An expired session is refused everywhere else as well.
        QCOMPARE(
            service.send("GET", QStringLiteral("v1/favorites"), {}, jsonHeaders(cookie)).status,
            302);
    }

    void signUp_data() {
        // The fields are login, e-mail, password and a letters flag, joined by colons and sent in
        // Base64. Each refused row spoils one of them and leaves the rest acceptable, so its
        // status belongs to that one.
        QTest::addColumn<QString>("fields");
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << "newcomer:newcomer@example.org:abc12345:1" << 200;
        // The login belongs to the account the service starts with. That is a conflict, 409, and
        // not a malformed field, which gives 400.
        QTest::newRow("taken login") << "tester:other@example.org:abc12345:0" << 409;
        QTest::newRow("short login") << "ab:ab@example.org:abc12345:0" << 400;
        QTest::newRow("digits only password") << "someone:s@example.org:12345678:0" << 400;
        QTest::newRow("bad e-mail") << "someone:not-an-address:abc12345:0" << 400;
        QTest::newRow("bad letters flag") << "someone:s@example.org:abc12345:2" << 400;
    }
    void signUp() {
        QFETCH(QString, fields);
        QFETCH(int, status);
        const auto r = m_service.send("POST", QStringLiteral("0/user/signup"),
                                      fields.toUtf8().toBase64(), {{"Content-Type", "text/plain"}});
        QCOMPARE(r.status, status);
        QVERIFY(!r.body.isEmpty()); // a refusal explains itself in a short text
        // The account must be usable straight away. The name and password are those of the
        // accepted row, the one row that expects 200.
        if (status == 200)
            QVERIFY(
                !m_service.login(QStringLiteral("newcomer"), QStringLiteral("abc12345")).isEmpty());
    }

    // Recovery takes three steps: an e-mail address gives a token, the code sent to that address
    // validates the token, and the validated token sets the new password once. The test also tries
    // the last step too early and a second time.
    void recoveryResetsPasswordThroughCode() {
        const auto tokenReply =
            m_service.send("POST", QStringLiteral("0/user/recovery"), "tester@example.org",
                           {{"Content-Type", "text/plain"}});
        QCOMPARE(tokenReply.status, 200);
        const QString token = jsonOf(tokenReply).object().value(QStringLiteral("token")).toString();
        QVERIFY(!token.isEmpty());
        // The recovery message was sent last, so its code is at the end of the outbox. Another
        // message sent in between would put the wrong code here.
        const QString code =
            m_service.outbox().last().toObject().value(QStringLiteral("code")).toString();
        const QString path = QStringLiteral("0/user/recovery/") + token;
        // The new password cannot be set before the code was accepted.
        QCOMPARE(m_service.send("PUT", path, QByteArray("newpass123").toBase64()).status, 404);
        // Picks a guess that differs from the code whatever the code is: "000000", or "111111" if
        // the code happened to be that. The failed try must not spoil the token, which is used
        // again on the next line.
        QCOMPARE(
            m_service.send("POST", path, "000000" == code.toUtf8() ? "111111" : "000000").status,
            400);
        QCOMPARE(m_service.send("POST", path, code.toUtf8()).status, 200);
        QCOMPARE(m_service.send("PUT", path, QByteArray("newpass123").toBase64()).status, 200);
        // The old password has to stop working as well as the new one start.
        QVERIFY(m_service.login(m_service.user(), m_service.password()).isEmpty());
        QVERIFY(!m_service.login(m_service.user(), QStringLiteral("newpass123")).isEmpty());
        // The token is spent.
        QCOMPARE(m_service.send("PUT", path, QByteArray("again12345").toBase64()).status, 404);
        QCOMPARE(
            m_service.send("POST", QStringLiteral("0/user/recovery"), "nobody@example.org").status,
            404);
    }

    void passwordChangeAcceptsColonsInPasswords() {
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        // Three parts joined by two colons, and at neither colon does the left side match the real
        // password, so the change is refused however the body is split.
        const QByteArray wrong = QByteArray("bad:pass:new1pass").toBase64();
        QCOMPARE(
            service.send("POST", QStringLiteral("0/user/password"), wrong, {{"Cookie", cookie}})
                .status,
            403);
        // The new password is "a:b:c12345", so the body has more colons than the one that
        // separates the passwords. The login below uses it whole and fails if the service cut it
        // at a later colon.
        const QByteArray body =
            (service.password() + QStringLiteral(":a:b:c12345")).toUtf8().toBase64();
        QCOMPARE(service.send("POST", QStringLiteral("0/user/password"), body, {{"Cookie", cookie}})
                     .status,
                 200);
        QVERIFY(!service.login(service.user(), QStringLiteral("a:b:c12345")).isEmpty());
        // Without a session the change is refused, whatever passwords it carries.
        QCOMPARE(
            service.send("POST", QStringLiteral("0/user/password"), body, {{"Cookie", ""}}).status,
            403);
    }

    void phoneConfirmation_data() {
        // `confirmed` is the outcome of the whole exchange. It is true only where the cookie, the
        // login and the pin are all right, and each of the other rows gets one of the three wrong.
        QTest::addColumn<bool>("withCookie");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("rightPin");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true << "tester" << true << true;
        QTest::newRow("wrong pin") << true << "tester" << false << false;
        QTest::newRow("another user's login") << true << "newcomer" << true << false;
        QTest::newRow("no session cookie") << false << "tester" << true << false;
    }
    void phoneConfirmation() {
        QFETCH(bool, withCookie);
        QFETCH(QString, login);
        QFETCH(bool, rightPin);
        QFETCH(bool, confirmed);
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        QNetworkRequest request(
            service.webSocketUrl().resolved(QUrl(QStringLiteral("0/user/phone-confirm"))));
        // Without the cookie the socket still opens. The refusal comes as an answer to the first
        // message and not as a failed connection.
        if (withCookie)
            request.setRawHeader("Cookie", cookie);
        QWebSocket ws;
        QSignalSpy messages(&ws, &QWebSocket::textMessageReceived);
        ws.open(request);
        QTRY_COMPARE(ws.state(), QAbstractSocket::ConnectedState);
        const QString phone = QStringLiteral("+79990001122");
        ws.sendTextMessage(QString::fromUtf8(compact({{QStringLiteral("phone"), phone}})));
        QTRY_COMPARE(messages.size(), 1);
        const bool phoneAccepted = QJsonDocument::fromJson(messages.at(0).at(0).toString().toUtf8())
                                       .object()
                                       .value(QStringLiteral("success"))
                                       .toBool();
        // The first message carries just a phone, so its answer depends on the session alone. The
        // wrong pin and the wrong login show up in the second answer.
        QCOMPARE(phoneAccepted, withCookie);
        const QJsonArray outbox = service.outbox();
        // Without a session no pin is sent and the outbox is empty, so "0000" goes into the second
        // message. Calling last() on an empty array isn't allowed.
        const QString pin = outbox.isEmpty()
                                ? QStringLiteral("0000")
                                : outbox.last().toObject().value(QStringLiteral("code")).toString();
        // The wrong pin is the next number with four digits kept: "0999" becomes "1000", and
        // "9999" wraps to "0000".
        const QString sent =
            rightPin ? pin : QString::number((pin.toInt() + 1) % 10000).rightJustified(4, u'0');
        // Two spaces follow the pin in all the rows, so the confirmed row also shows that the
        // service ignores them.
        ws.sendTextMessage(
            QString::fromUtf8(compact({{QStringLiteral("login"), login},
                                       {QStringLiteral("phone"), phone},
                                       {QStringLiteral("pin"), QString(sent + QStringLiteral("  "))}})));
        QTRY_COMPARE(messages.size(), 2);
        const QJsonObject answer =
            QJsonDocument::fromJson(messages.at(1).at(0).toString().toUtf8()).object();
        QCOMPARE(answer.value(QStringLiteral("success")).toBool(), confirmed);
        // Read with the real session even in the row that opened the socket without it, to show
        // that the account's phone stayed empty there too.
        const auto profile =
            service.send("GET", QStringLiteral("v1/profile"), {}, jsonHeaders(cookie));
        QCOMPARE(jsonOf(profile).object().value(QStringLiteral("phone")).toString(),
                 confirmed ? phone : QString());
    }

    // A session that is not fresh may save the profile but not move the e-mail: with the
    // e-mail goes the account (recovery), so a stolen session alone is not enough. The old
    // address is told of a change.
    void emailChangeNeedsAFreshLogin_data() {
        QTest::addColumn<int>("sessionAgeSeconds");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status");
        const QString moved = QStringLiteral("moved@example.org");
        QTest::newRow("fresh login, new e-mail") << 0 << moved << 200;
        // Eleven minutes, 660 seconds, is past what the service still takes for a fresh login.
        QTest::newRow("old session, new e-mail") << 11 * 60 << moved << 403;
        // Removing the address counts as moving it, since it takes the account's recovery address
        // away just the same.
        QTest::newRow("old session, e-mail cleared") << 11 * 60 << QString() << 403;
        // A change of capitals is still the same address, so the old session may save it.
        QTest::newRow("old session, same e-mail in capitals")
            << 11 * 60 << QStringLiteral("TESTER@example.org") << 200;
    }
    void emailChangeNeedsAFreshLogin() {
        QFETCH(int, sessionAgeSeconds);
        QFETCH(QString, email);
        QFETCH(int, status);
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QString before = QStringLiteral("tester@example.org");
        const QByteArray cookie = service.login();
        // Makes the account's sessions older by the given number of seconds. It has to come after
        // the login, or the session under test would not be among them.
        QCOMPARE(service
                     .send("POST", QStringLiteral("__test/sessions/age"),
                           compact({{QStringLiteral("login"), service.user()},
                                    {QStringLiteral("seconds"), sessionAgeSeconds}}))
                     .status,
                 200);
        const QByteArray update = compact({{QStringLiteral("name"), QStringLiteral("Renamed")},
                                           {QStringLiteral("last_name"), QStringLiteral("User")},
                                           {QStringLiteral("email"), email},
                                           {QStringLiteral("phone"), QString()}});
        const auto save = [&](const QByteArray &session) {
            return service.send("PUT", QStringLiteral("v1/profile/update"), update,
                                jsonHeaders(session));
        };
        // Reads the profile through a new login each time, so the result doesn't depend on how old
        // the tested session is.
        const auto storedEmail = [&] {
            return jsonOf(service.send("GET", QStringLiteral("v1/profile"), {},
                                       jsonHeaders(service.login())))
                .object()
                .value(QStringLiteral("email"))
                .toString();
        };
        // Collects the recipients and not just a count, because the notice must go to the address
        // the account had before the change.
        const auto notices = [&] {
            QStringList to;
            for (const QJsonValue &v : service.outbox())
                if (v.toObject().value(QStringLiteral("purpose")).toString() == u"email-changed")
                    to.append(v.toObject().value(QStringLiteral("recipient")).toString());
            return to;
        };
        QCOMPARE(save(cookie).status, status);
        const bool moves = email.compare(before, Qt::CaseInsensitive) != 0;
        // A refusal must leave no trace: the address is unchanged, and no notice has gone out for
        // a change that didn't happen.
        if (status == 403) {
            QCOMPARE(storedEmail(), before);
            QVERIFY(notices().isEmpty());
            // What the client does next: a login, and the same save again.
            QCOMPARE(save(service.login()).status, 200);
        }
        // Compared without regard to case, so either spelling of the same address passes. By now
        // the save has gone through in every row, at the first try or at the second.
        QCOMPARE(storedEmail().compare(email, Qt::CaseInsensitive) == 0, true);
        // One notice for a real change, also where the first save was refused, and none where only
        // the capitals differ.
        QCOMPARE(notices(), moves ? QStringList{before} : QStringList());
    }

    // A password change ends the account's other sessions and a recovery ends them all; their
    // event streams and websockets close with them, while the changing session's stream lives.
    void revokedSessionsCloseTheirStreams_data() {
        QTest::addColumn<bool>("recovery");
        QTest::newRow("password change") << false;
        QTest::newRow("recovery") << true;
    }
    void revokedSessionsCloseTheirStreams() {
        QFETCH(bool, recovery);
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        // Two sessions of one account. The second makes the password change, so the first is among
        // the others that it ends.
        const QByteArray revoked = service.login();
        const QByteArray kept = service.login();
        // An event stream has no end to wait for, so it is read from a bare socket. A failed step
        // gives a null pointer, which the test checks after both calls.
        const auto openStream = [&](const QByteArray &cookie) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, quint16(service.baseUrl().port()));
            if (!socket->waitForConnected(5000))
                return std::unique_ptr<QTcpSocket>();
            socket->write("GET /sse HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n");
            // The first bytes must be a 200 answer, which shows that the stream was really open
            // before it is expected to close.
            if (!socket->waitForReadyRead(5000) || !socket->readAll().startsWith("HTTP/1.1 200"))
                return std::unique_ptr<QTcpSocket>();
            return socket;
        };
        const std::unique_ptr<QTcpSocket> revokedStream = openStream(revoked);
        const std::unique_ptr<QTcpSocket> keptStream = openStream(kept);
        QVERIFY(revokedStream && keptStream);
        // Both spies are in place before the password changes, as the service may close the
        // connections before its reply has been read.
        QSignalSpy streamClosed(revokedStream.get(), &QTcpSocket::disconnected);
        QNetworkRequest request(
            service.webSocketUrl().resolved(QUrl(QStringLiteral("0/user/phone-confirm"))));
        request.setRawHeader("Cookie", revoked);
        QWebSocket ws;
        QSignalSpy wsClosed(&ws, &QWebSocket::disconnected);
        ws.open(request);
        QTRY_COMPARE(ws.state(), QAbstractSocket::ConnectedState);

        if (recovery) {
            const auto asked = service.send("POST", QStringLiteral("0/user/recovery"),
                                            "tester@example.org", {{"Content-Type", "text/plain"}});
            const QString path = QStringLiteral("0/user/recovery/") +
                                 jsonOf(asked).object().value(QStringLiteral("token")).toString();
            const QByteArray code = service.outbox()
                                        .last()
                                        .toObject()
                                        .value(QStringLiteral("code"))
                                        .toString()
                                        .toUtf8();
            // Accepting the code only validates the token. The sessions end with the PUT that sets
            // the new password.
            QCOMPARE(service.send("POST", path, code).status, 200);
            QCOMPARE(service.send("PUT", path, QByteArray("recovered123").toBase64()).status, 200);
        } else {
            const QByteArray body =
                (service.password() + QStringLiteral(":changed123")).toUtf8().toBase64();
            QCOMPARE(
                service.send("POST", QStringLiteral("0/user/password"), body, {{"Cookie", kept}})
                    .status,
                200);
        }
        // The closing may arrive a little after the reply, hence the waiting comparisons. The
        // websocket is checked apart from the stream because it is a connection of another kind.
        QTRY_COMPARE(streamClosed.size(), 1);
        QTRY_COMPARE(wsClosed.size(), 1);
        if (!recovery) {
            // The changing session's stream still carries events.
            keptStream->readAll();
            // A stream that merely stayed connected would prove little, so a notice is sent
            // through it. What had arrived earlier was read away first.
            QVERIFY(service.notify(service.user(), QStringLiteral("Still here"), QString()));
            QByteArray events;
            // The macro evaluates the expression again until it holds, and each time adds the
            // bytes that have come in since. The text is therefore found even if it arrives in two
            // pieces.
            QTRY_VERIFY((events += keptStream->readAll()).contains("Still here"));
        }
    }

private:
    ReferenceService m_service;
};

KV_TEST_GUILESS_MAIN(TestServiceAccounts)
#include "tst_service_accounts.moc"
