// The reference service under abuse: guessing passwords, recovery codes and phone pins
// (a stranger's guesses stop the stranger, not the owner), pins asked for without end,
// request floods from one address, reports that would fill the disk, writes that fail,
// replaced report files and searches with enormous texts.

#include "service_test_helpers.h"

#include "test_main.h"
#include <QDir>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace {

QByteArray plainText(const QByteArray &body) {
    return body;
}

// Goes with bodies that are bare text or Base64, such as an e-mail address or a login and password
// pair, as against the JSON bodies used elsewhere.
const QList<QPair<QByteArray, QByteArray>> kTextHeaders = {{"Content-Type", "text/plain"}};

// The stranger of these tests: another loopback address than the owner's 127.0.0.1.
const QString kStranger = QStringLiteral("127.0.0.2");

// One request over a connection of its own from the loopback address `from`.
ReferenceService::Reply sendFrom(const ReferenceService &service, const QString &from,
                                 const QByteArray &method, const QString &path,
                                 const QByteArray &body, const QByteArray &cookie = {}) {
    ReferenceService::Reply reply;
    QTcpSocket socket;
    // Binding before connecting is what fixes the source address the service sees; port 0 lets the
    // system choose a free one. If the bind or the connection fails, the reply goes back as
    // constructed, and the caller's comparison of the status reports it.
    if (!socket.bind(QHostAddress(from), 0))
        return reply;
    socket.connectToHost(QHostAddress::LocalHost, quint16(service.baseUrl().port()));
    if (!socket.waitForConnected(5000))
        return reply;
    // The slash is added here, so `path` comes without one, as it does for service.send.
    // "Connection: close" makes the server hang up after its answer, which is what ends the read
    // loop below. Content-Length counts the bytes of the body.
    QByteArray request = method + " /" + path.toUtf8() +
                         " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                         "text/plain\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray answer;
    // Reads until the server hangs up or stays silent for ten seconds. Data can arrive together
    // with the hang-up, when the loop no longer runs, so one more readAll after it collects what
    // is left in the buffer.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    // "HTTP/1.1 " is nine characters long, so for "HTTP/1.1 429 Too Many Requests" the three
    // characters from index 9 are "429".
    if (answer.startsWith("HTTP/1.1 "))
        reply.status = answer.mid(9, 3).toInt();
    reply.body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return reply;
}

// Joins the two parts with a colon before encoding. The password change uses the same form, with
// the old password in the first place and the new one in the second.
QByteArray credentials(const QString &login, const QString &password) {
    return (login + u':' + password).toUtf8().toBase64();
}

// Only the message varies between reports, so a test sets the size of a report by the length of
// its message.
QByteArray errorReport(const QString &message) {
    return compact({{QStringLiteral("platform"), QStringLiteral("linux")},
                    {QStringLiteral("app_version"), QStringLiteral("1.0")},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("stack_trace"), QString()},
                    {QStringLiteral("fatal"), false}});
}

} // namespace

// Tests that set a limit, use up tries or change an account start a service of their own, so that
// counters and passwords don't leak from one row to the next. The failed writes, the report files
// and the long search share m_service and its session.
class TestServiceAbuse : public QObject {
    Q_OBJECT

    static QString lastRecoveryCode(const ReferenceService &service, int *count = nullptr) {
        // Walks the whole outbox, so the code of the last recovery message wins. Messages for
        // other purposes are passed over and not counted, and with no recovery message the result
        // is an empty string and a count of zero.
        QString code;
        int n = 0;
        for (const QJsonValue &v : service.outbox()) {
            if (v.toObject().value(QStringLiteral("purpose")).toString() == u"password-recovery") {
                code = v.toObject().value(QStringLiteral("code")).toString();
                ++n;
            }
        }
        if (count)
            *count = n;
        return code;
    }

    // Asks for the recovery of the test account. Any status other than 200 gives an empty token,
    // so a caller that needs one has to check for that.
    static QString recoveryToken(const ReferenceService &service) {
        const auto r = service.send("POST", QStringLiteral("0/user/recovery"),
                                    plainText("tester@example.org"), kTextHeaders);
        return r.status == 200 ? jsonOf(r).object().value(QStringLiteral("token")).toString()
                               : QString();
    }

private slots:
    // Qt Test runs this once before the other slots and skips them all if it fails, so the tests
    // on m_service can rely on a running service and a valid session.
    void initTestCase() {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        m_cookie = m_service.login();
        QVERIFY(!m_cookie.isEmpty());
    }

    // Asks for recovery three times in a row. The outbox tells whether a new code went out, and
    // the replies tell whether each request got a token of its own.
    void recoveryCodeIsLongAndOneLivesPerAccount() {
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QString first = recoveryToken(service);
        QVERIFY(!first.isEmpty());
        int sent = 0;
        const QString code = lastRecoveryCode(service, &sent);
        QCOMPARE(sent, 1);
        // Eight digits make a hundred million possible codes, against the handful of tries that
        // the next tests allow.
        QCOMPARE(code.size(), 8);
        QVERIFY(std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); }));
        // Asking again gives another token, not another code.
        const QString second = recoveryToken(service);
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(lastRecoveryCode(service, &sent), code);
        QCOMPARE(sent, 1);
        // Both tokens stand for the one code.
        QCOMPARE(
            service.send("POST", QStringLiteral("0/user/recovery/") + first, code.toUtf8()).status,
            200);
        // The first token was accepted just before with the same code, so this also shows that
        // accepting a code for one token doesn't use it up for another.
        QCOMPARE(service.send("POST", QStringLiteral("0/user/recovery/") + second, code.toUtf8())
                     .status,
                 200);
        // A validated token asked for again must be validated again.
        const QString third = recoveryToken(service);
        // Two tokens are validated by now, yet setting a password through the third is answered
        // 404: the acceptance belongs to the token, not to the account or the code.
        QCOMPARE(service.send("PUT", QStringLiteral("0/user/recovery/") + third,
                              QByteArray("newpass123").toBase64())
                     .status,
                 404);
    }

    // Asking for a new token never brings fresh tries: they belong to the code while it
    // lives and to the account for a day.
    void recoveryCodeTriesAreNotRenewed_data() {
        // `arguments` goes to the service's command line, and `wrongTries` is how many wrong codes
        // are still judged before the limit closes.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("wrongTries");
        // With no option the service's own limit for one code applies: five wrong codes get 400,
        // and the sixth try is refused.
        QTest::newRow("tries of one code") << QStringList() << 5;
        // Three is below the five tries of one code, so here the account's limit is reached first,
        // while the code still has tries left.
        QTest::newRow("tries per account")
            << QStringList{QStringLiteral("--limit-recovery-codes-per-account"),
                           QStringLiteral("3")}
            << 3;
    }
    void recoveryCodeTriesAreNotRenewed() {
        QFETCH(QStringList, arguments);
        QFETCH(int, wrongTries);
        ReferenceService::Options options;
        options.extraServeArguments = arguments;
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QString token;
        for (int i = 0; i < wrongTries; ++i) {
            // Tokens are renewed on tries 0, 2 and 4, so the wrong codes are spread over two or
            // three tokens. If each token had a counter of its own, none would see more than two
            // tries and the limit would not be reached.
            if (i % 2 == 0)
                token = recoveryToken(service);
            // 10000000 + i has eight digits like a real code and differs on each try. The exact
            // 400 matters: an early 429 would mean that the limit closed too soon.
            QCOMPARE(service
                         .send("POST", QStringLiteral("0/user/recovery/") + token,
                               QByteArray::number(10000000 + i))
                         .status,
                     400);
        }
        // The last try has everything right, a new token and the code that was sent, so a 429 can
        // come from nothing but the tries already used.
        const auto right = service.send("POST", QStringLiteral("0/user/recovery/") +
                                                     recoveryToken(service),
                                        lastRecoveryCode(service).toUtf8());
        QCOMPARE(right.status, 429);
    }

    // Someone who knows the owner's login, e-mail or session guesses for the account from
    // another address until the account's limit: from then on the guesser is refused, even
    // with the right answer, while the owner's own right answer still goes through.
    void strangersGuessesStopTheStrangerOnly_data() {
        // `kind` picks the request that the stranger repeats and the way the owner answers at the
        // end. `wrongTries` equals the limit in force in each row.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("wrongTries");
        QTest::newRow("login") << "login"
                               << QStringList{QStringLiteral("--limit-login-failures-per-account"),
                                              QStringLiteral("3")}
                               << 3;
        QTest::newRow("password change")
            << "password"
            << QStringList{QStringLiteral("--limit-password-failures-per-account"),
                           QStringLiteral("2")}
            << 2;
        QTest::newRow("recovery, tries of one code") << "recovery" << QStringList() << 5;
        QTest::newRow("recovery, tries per account")
            << "recovery"
            << QStringList{QStringLiteral("--limit-recovery-codes-per-account"),
                           QStringLiteral("3")}
            << 3;
    }
    void strangersGuessesStopTheStrangerOnly() {
        QFETCH(QString, kind);
        QFETCH(QStringList, arguments);
        QFETCH(int, wrongTries);
        ReferenceService::Options options;
        options.extraServeArguments = arguments;
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QString user = service.user();
        const QString password = service.password();
        // The owner's session or recovery token, got before the stranger starts.
        const QByteArray ownerCookie = service.login();
        // Asking for this token sends the code that the stranger will guess at. The other kinds
        // need no token, and theirs stays empty.
        const QString ownerToken = kind == u"recovery" ? recoveryToken(service) : QString();
        // A second session of the same account. The stranger uses this one and the owner the
        // first, so the two differ in session as well as in address.
        const QByteArray stolenCookie = service.login();
        const QByteArray email = "tester@example.org";
        QString strangerToken;
        // The stranger's request: a wrong answer, or the right one.
        const auto stranger = [&](int i, bool right) {
            // `i` makes each wrong password a different one ("wrong0", "wrong1" and so on), so
            // that the tries are separate guesses and not one request repeated.
            if (kind == u"login")
                return sendFrom(
                           service, kStranger, "POST", QStringLiteral("0/user/login"),
                           credentials(user, right ? password : QStringLiteral("wrong%1").arg(i)))
                    .status;
            // The old password is the guess here, and the new one differs by try, as in
            // "taken0over". Were the final right try let through, the account's password would
            // change and the owner's own change below would fail.
            if (kind == u"password")
                return sendFrom(service, kStranger, "POST", QStringLiteral("0/user/password"),
                                credentials(right ? password : QStringLiteral("wrong%1").arg(i),
                                            QStringLiteral("taken%1over").arg(i)),
                                stolenCookie)
                    .status;
            // A new token now and then: new tokens bring no new tries.
            if (i % 2 == 0)
                strangerToken = jsonOf(sendFrom(service, kStranger, "POST",
                                                QStringLiteral("0/user/recovery"), email))
                                    .object()
                                    .value(QStringLiteral("token"))
                                    .toString();
            // The last call passes i = wrongTries, which is 5 or 3 in the recovery rows. Both are
            // odd, so the right code goes out with the token fetched one call earlier.
            return sendFrom(service, kStranger, "POST",
                            QStringLiteral("0/user/recovery/") + strangerToken,
                            right ? lastRecoveryCode(service).toUtf8()
                                  : QByteArray::number(10000000 + i))
                .status;
        };
        // Each request has its own status for a wrong answer. Comparing with it exactly shows that
        // the guess was judged and not yet held back by the limit.
        const int wrongStatus = kind == u"login" ? 401 : kind == u"password" ? 403 : 400;
        for (int i = 0; i < wrongTries; ++i)
            QCOMPARE(stranger(i, false), wrongStatus);
        // The right answer gets the same 429 as a wrong one would, so a guesser past the limit
        // can't learn from the reply that the answer was found.
        QCOMPARE(stranger(wrongTries, true), 429);

        if (kind == u"login") {
            QVERIFY(!service.login().isEmpty());
        } else if (kind == u"password") {
            // Uses the session opened before the guessing. The wrong old passwords came through
            // another session of the same account, and they must neither end this one nor use up
            // its tries.
            QCOMPARE(service
                         .send("POST", QStringLiteral("0/user/password"),
                               credentials(password, QStringLiteral("owner2changes")),
                               {{"Cookie", ownerCookie}})
                         .status,
                     200);
        } else {
            // The stranger has asked for more tokens since this one was issued. It must still be
            // valid, and the code must still be accepted, although the stranger has no tries left
            // for it.
            QCOMPARE(service
                         .send("POST", QStringLiteral("0/user/recovery/") + ownerToken,
                               lastRecoveryCode(service).toUtf8(), kTextHeaders)
                         .status,
                     200);
        }
    }

    // A body full of colons is tried at two places at most: where the first and the last
    // valid new password would begin.
    void passwordChangeTriesTwoSplitsAtMost_data() {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<int>("status");
        // The body reads "plain1234:a1:b2:c3:d4". The right split is at the first colon, the
        // earliest place where a new password can begin.
        QTest::newRow("colons in the new one") << "plain1234"
                                               << "a1:b2:c3:d4" << 200;
        // The body reads "a1:b2:c3:d4:plain1234", and the right split is at the last colon. The
        // first place would give "a1" as the old password, so the second one has to be tried too.
        QTest::newRow("colons in the old one") << "a1:b2:c3:d4"
                                               << "plain1234" << 200;
        // The body has seven colons and the right split is at the fourth. The first place cuts
        // after "a1" and the last one lies further right, so neither yields the old password, and
        // a correct request is refused as the price of trying just two.
        QTest::newRow("colons in both, right split in the middle") << "a1:b2:c3:d4"
                                                                   << "x1:y2:z3:w4" << 403;
    }
    void passwordChangeTriesTwoSplitsAtMost() {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(int, status);
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        const auto change = [&](const QString &from, const QString &to) {
            return service
                .send("POST", QStringLiteral("0/user/password"), credentials(from, to),
                      {{"Cookie", cookie}})
                .status;
        };
        // The row's old password is set through the same request, so it must pass the split as
        // well. The session stays usable afterwards, because a password change keeps the session
        // that makes it.
        QCOMPARE(change(service.password(), oldPassword), 200);
        QCOMPARE(change(oldPassword, newPassword), status);
        // A refused change must leave the old password working, and an accepted one must have
        // stored the new password whole, colons included.
        QCOMPARE(service.login(service.user(), status == 200 ? newPassword : oldPassword).isEmpty(),
                 false);
    }

    // Every pin is a text message: asking for one is limited per account, per number and per
    // address, each on its own.
    void pinsAskedForAreLimited_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("numbers"); // asked for in turn; the last one is refused
        // Three different numbers, so none of them is asked for twice and the count that reaches
        // two is that of the account.
        QTest::newRow("per account") << "--limit-pin-sends-per-account"
                                     << QStringList{"+79990000001", "+79990000002", "+79990000003"};
        // The second entry lacks the plus sign and must count as the same number. Otherwise a
        // change of spelling would bring fresh messages, and the third request would be only the
        // second for its number.
        QTest::newRow("per number") << "--limit-pin-sends-per-number"
                                    << QStringList{"+79990000001", "79990000001", "+79990000001"};
        // The same numbers as for the account. The rows differ in the option alone, so each shows
        // that its own limit works while the other two keep their usual values.
        QTest::newRow("per address") << "--limit-pin-sends-per-address"
                                     << QStringList{"+79990000001", "+79990000002", "+79990000003"};
    }
    void pinsAskedForAreLimited() {
        QFETCH(QString, option);
        QFETCH(QStringList, numbers);
        ReferenceService::Options options;
        options.extraServeArguments = {option, QStringLiteral("2")};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QNetworkRequest request(
            service.webSocketUrl().resolved(QUrl(QStringLiteral("0/user/phone-confirm"))));
        // The websocket has no login message. The session travels as a cookie on the opening
        // request, and the service takes the account from it.
        request.setRawHeader("Cookie", service.login());
        QWebSocket ws;
        // The spy is attached before the socket opens, so that no answer can arrive unrecorded.
        QSignalSpy answers(&ws, &QWebSocket::textMessageReceived);
        ws.open(request);
        QTRY_COMPARE(ws.state(), QAbstractSocket::ConnectedState);
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            ws.sendTextMessage(QString::fromUtf8(compact({{QStringLiteral("phone"), numbers[i]}})));
            // Waits for one answer per request before the next is sent, so that answers can be
            // matched to numbers by their order.
            QTRY_COMPARE(answers.size(), i + 1);
            const bool sent = QJsonDocument::fromJson(answers.last().at(0).toString().toUtf8())
                                  .object()
                                  .value(QStringLiteral("success"))
                                  .toBool();
            // With a limit of 2 and three numbers, entries 0 and 1 succeed and entry 2 is refused.
            QCOMPARE(sent, i < numbers.size() - 1);
        }
        // The outbox shows that the refused request really sent no message, and that the other two
        // sent one each.
        QCOMPARE(service.outbox().size(), numbers.size() - 1);
    }

    // Uses up the five tries of one number, each with a newly sent pin, then offers the right pin
    // on the same connection and on a new one. Both are refused, so the tries are counted outside
    // the pin and outside the connection.
    void phonePinTriesSurviveNewPinsAndConnections() {
        ReferenceService service;
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        const QByteArray cookie = service.login();
        QNetworkRequest request(
            service.webSocketUrl().resolved(QUrl(QStringLiteral("0/user/phone-confirm"))));
        request.setRawHeader("Cookie", cookie);
        // Sends one message and waits until the spy holds one more than before, so answers of
        // earlier exchanges aren't taken for this one. The result is false both for a refusal and
        // when nothing arrives within five seconds.
        const auto exchange = [](QWebSocket &ws, QSignalSpy &spy, const QJsonObject &message) {
            const qsizetype before = spy.size();
            ws.sendTextMessage(QString::fromUtf8(compact(message)));
            if (!QTest::qWaitFor([&] { return spy.size() > before; }, 5000))
                return false;
            return QJsonDocument::fromJson(spy.last().at(0).toString().toUtf8())
                .object()
                .value(QStringLiteral("success"))
                .toBool();
        };
        // Takes the newest message in the outbox, so it has to be called after a pin was asked for
        // and before another message goes out.
        const auto lastPin = [&] {
            return service.outbox().last().toObject().value(QStringLiteral("code")).toString();
        };
        // Adds one and wraps round, so the result differs from the pin and keeps four digits:
        // "0041" becomes "0042" and "9999" becomes "0000".
        const auto wrongPin = [](const QString &pin) {
            return QString::number((pin.toInt() + 1) % 10000).rightJustified(4, u'0');
        };
        const QString phone = QStringLiteral("+79990001122");
        const QJsonObject askPin{{QStringLiteral("phone"), phone}};
        const auto withPin = [&](const QString &number, const QString &pin) {
            return QJsonObject{{QStringLiteral("login"), service.user()},
                               {QStringLiteral("phone"), number},
                               {QStringLiteral("pin"), pin}};
        };

        QWebSocket ws;
        QSignalSpy spy(&ws, &QWebSocket::textMessageReceived);
        ws.open(request);
        QTRY_COMPARE(ws.state(), QAbstractSocket::ConnectedState);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(exchange(ws, spy, askPin));
            QVERIFY(!exchange(ws, spy, withPin(phone, wrongPin(lastPin()))));
        }
        // Asking for a pin still succeeds after five wrong ones. It is the try that is refused,
        // even with the pin just sent.
        QVERIFY(exchange(ws, spy, askPin));
        QVERIFY(!exchange(ws, spy, withPin(phone, lastPin())));

        QWebSocket again;
        QSignalSpy againSpy(&again, &QWebSocket::textMessageReceived);
        again.open(request);
        QTRY_COMPARE(again.state(), QAbstractSocket::ConnectedState);
        QVERIFY(exchange(again, againSpy, askPin));
        QVERIFY(!exchange(again, againSpy, withPin(phone, lastPin())));
        // Another number of the same account still has its own tries.
        const QString other = QStringLiteral("+79990003344");
        QVERIFY(exchange(again, againSpy, {{QStringLiteral("phone"), other}}));
        QVERIFY(exchange(again, againSpy, withPin(other, lastPin())));
    }

    // The requests needn't succeed to be counted. The login has a wrong password, the sign-up a
    // taken name, the recovery an unknown address and the password change no session, so the rows
    // leave accounts as they are.
    void perAddressRates_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("login") << "--limit-login-per-minute" << 3 << "0/user/login"
                               << QByteArray("tester:wrong1234").toBase64();
        QTest::newRow("sign-up") << "--limit-signup-per-hour" << 2 << "0/user/signup"
                                 << QByteArray("tester:t@example.org:abc12345:0").toBase64();
        QTest::newRow("recovery") << "--limit-recovery-per-hour" << 3 << "0/user/recovery"
                                  << QByteArray("nobody@example.org");
        QTest::newRow("password change")
            << "--limit-password-change-per-hour" << 2 << "0/user/password"
            << QByteArray("old12345:new12345").toBase64();
        QTest::newRow("error report") << "--limit-error-reports-per-minute" << 3
                                      << "v1/client-error/report" << errorReport(QStringLiteral("x"));
    }
    void perAddressRates() {
        QFETCH(QString, option);
        QFETCH(int, limit);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        ReferenceService::Options options;
        options.extraServeArguments = {option, QString::number(limit)};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        // Up to the limit any answer but 429 will do, a refusal for another reason included.
        for (int i = 0; i < limit; ++i)
            QVERIFY(service.send("POST", path, body, kTextHeaders).status != 429);
        const auto refused = service.send("POST", path, body, kTextHeaders);
        QCOMPARE(refused.status, 429);
        // Retry-After is the standard header that tells a client how long to wait, so a refusal
        // has to carry it.
        QVERIFY(!refused.header("retry-after").isEmpty());
    }

    // The cap counts bytes as stored: a Cyrillic letter takes two.
    void errorReportsKeepTheNewestWithinTheCap_data() {
        // 1000 Latin letters and 500 Cyrillic ones both take 1000 bytes in UTF-8, so the two rows
        // must end alike. A cap that counted characters would keep more of the Cyrillic reports.
        QTest::addColumn<QChar>("letter");
        QTest::addColumn<int>("letters");
        QTest::newRow("Latin") << QChar(u'x') << 1000;
        QTest::newRow("Cyrillic") << QChar(u'я') << 500;
    }
    void errorReportsKeepTheNewestWithinTheCap() {
        QFETCH(QChar, letter);
        QFETCH(int, letters);
        ReferenceService::Options options;
        // Each report takes a little over 1000 bytes with its other fields, so two fit into 2500
        // and three don't.
        options.extraServeArguments = {QStringLiteral("--limit-error-report-bytes"),
                                       QStringLiteral("2500")};
        ReferenceService service(options);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        // The number in front of the letters tells the reports apart later. All five are accepted:
        // older reports make room, and new ones aren't turned away.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(service
                         .send("POST", QStringLiteral("v1/client-error/report"),
                               errorReport(QString::number(i) + QString(letters, letter)),
                               {{"Content-Type", "application/json"}})
                         .status,
                     200);
        // Three times the letters make 3000 bytes, more than the whole cap, so no clearing out
        // could make room. The report is refused, and the check that follows shows that it pushed
        // nothing out.
        QCOMPARE(service
                     .send("POST", QStringLiteral("v1/client-error/report"),
                           errorReport(QString(3 * letters, letter)),
                           {{"Content-Type", "application/json"}})
                     .status,
                 413);
        const QJsonArray kept =
            jsonOf(service.send("GET", QStringLiteral("__test/client-errors"))).array();
        QCOMPARE(kept.size(), 2);
        // Of the reports 0 to 4 the last two remain, listed with the older one first.
        QVERIFY(kept[0].toObject().value(QStringLiteral("message")).toString().startsWith(u'3'));
        QVERIFY(kept[1].toObject().value(QStringLiteral("message")).toString().startsWith(u'4'));
    }

    void failedWritesAreNotSuccess_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The empty body is filled in by the test with the login and password of the running
        // service.
        QTest::newRow("login") << QByteArray("POST") << "0/user/login" << QByteArray();
        QTest::newRow("sign-up") << QByteArray("POST") << "0/user/signup"
                                 << QByteArray("fresh:fresh@example.org:abc12345:0").toBase64();
        QTest::newRow("new set") << QByteArray("POST") << "v1/set" << QByteArray("Trailer");
        QTest::newRow("favourite") << QByteArray("POST") << "v1/favorites/add"
                                   << compact({{QStringLiteral("id"), 3}});
        QTest::newRow("listen statistic") << QByteArray("POST") << "v1/soundtrack/3/listen"
                                          << QByteArray();
        QTest::newRow("licence bundle") << QByteArray("POST") << "v1/license/export/bundle"
                                        << compact({{QStringLiteral("ids"), QJsonArray{3}}});
        QTest::newRow("named search")
            << QByteArray("POST") << "v1/sound/search"
            << compact(searchBody(QStringLiteral("piano"), QStringLiteral("ai_search"),
                                  QJsonValue(QJsonValue::Null), 0));
    }
    void failedWritesAreNotSuccess() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // The listen row has an empty body too and must keep it, hence the check of the path.
        if (body.isEmpty() && path == u"0/user/login")
            body = (m_service.user() + u':' + m_service.password()).toUtf8().toBase64();
        // Returns a bool instead of checking by itself, because QVERIFY inside a lambda would
        // leave only the lambda and not the test.
        const auto setFull = [this](bool full) {
            return m_service
                       .send("POST", QStringLiteral("__test/storage"),
                             compact({{QStringLiteral("full"), full}}))
                       .status == 200;
        };
        QVERIFY(setFull(true));
        const auto r = m_service.send(method, path, body, jsonHeaders(m_cookie));
        // Storage is opened again before the reply is looked at. A failed comparison leaves the
        // test at once and would otherwise leave the shared service full for the rows and tests
        // that follow.
        QVERIFY(setFull(false));
        QCOMPARE(r.status, 507);
        // A login whose session couldn't be stored must not hand out a cookie for it.
        QVERIFY(r.header("set-cookie").isEmpty());
        // Nothing half-stored is visible afterwards.
        QCOMPARE(jsonOf(m_service.send("GET", QStringLiteral("v1/set"), {}, jsonHeaders(m_cookie)))
                     .array()
                     .size(),
                 0);
        // Zero is right only while no other test adds sets or favourites to the shared service
        // under this account.
        QCOMPARE(jsonOf(m_service.send("GET", QStringLiteral("v1/favorites"), {},
                                       jsonHeaders(m_cookie)))
                     .array()
                     .size(),
                 0);
    }

    void reportMadeAgainReplacesItsFile() {
        const QByteArray quarter =
            compact({{QStringLiteral("year"), 2001}, {QStringLiteral("quarter"), 2}});
        // Gives the time of the completed report for 2001, or an empty string while there is none,
        // so it serves both to wait for the report and to tell one run from the next.
        const auto generatedAt = [this] {
            for (const QJsonValue &v : jsonOf(m_service.send("GET",
                                                             QStringLiteral("v1/license/generations"),
                                                             {}, jsonHeaders(m_cookie)))
                                           .array())
                if (v.toObject().value(QStringLiteral("year")).toInt() == 2001 &&
                    v.toObject().value(QStringLiteral("status")).toString() == u"completed")
                    return v.toObject().value(QStringLiteral("generated_at")).toString();
            return QString();
        };
        const QDir reports(QDir(m_service.mediaDir()).filePath(QStringLiteral("rao")));
        QString first;
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(m_service
                         .send("POST", QStringLiteral("v1/license/generations/trigger"), quarter,
                               jsonHeaders(m_cookie))
                         .status,
                     200);
            // The report is made after the request has been answered. In the second round the
            // first report's time may still be listed, so the wait goes on until the time differs
            // from the one remembered.
            QTRY_VERIFY_WITH_TIMEOUT(!generatedAt().isEmpty() && generatedAt() != first, 20000);
            first = generatedAt();
            // Checked after each round: a second file after round two would mean that the new
            // report was put beside the old one.
            QCOMPARE(reports.entryList(QDir::Files).size(), 1);
        }
    }

    void descriptionSearchOfAMegabyteAnswers() {
        QString keyword = QStringLiteral("gentle rain ");
        // Appends the words "w0", "w1", up to "wz", then "w10" and so on in base 36, until the
        // text has 900,000 characters. No word repeats, so the search can't shrink the text by
        // dropping duplicates.
        for (int i = 0; keyword.size() < 900 * 1000; ++i)
            keyword += u'w' + QString::number(i, 36) + u' ';
        const auto r = m_service.send(
            "POST", QStringLiteral("v1/sound/search"),
            compact(searchBody(keyword, QStringLiteral("ai_search"), QJsonValue(QJsonValue::Null), 0)),
            jsonHeaders(m_cookie));
        QCOMPARE(r.status, 200);
        const QJsonArray found = jsonOf(r).array();
        QVERIFY(!found.isEmpty());
        // The two meaningful words at the front must still decide what comes first, in spite of
        // the filler behind them.
        QCOMPARE(found.first().toObject().value(QStringLiteral("id")).toInt(), 7);
    }

private:
    ReferenceService m_service;
    QByteArray m_cookie;
};

KV_TEST_GUILESS_MAIN(TestServiceAbuse)
#include "tst_service_abuse.moc"
