/*
 * Turns the raw bytes at the front of a connection into a parsed request. The work has two steps:
 * scanHead finds where the head ends in a buffer that may still be growing, then parseHead reads
 * that complete slice. Failures come back as HTTP status numbers in the result. parseHead fills
 * the request and its flags before it judges the body framing, so a framing refusal still carries
 * a usable request, while an unreadable head returns early with a partly filled one.
 */
#include "http_head_parser.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace http {

namespace {

// The range check must come before strchr: a zero byte would match the terminator of the search
// string. Bytes from 127 up are refused as well, so header names stay plain ASCII.
bool isToken(const QByteArray &s) {
    if (s.isEmpty())
        return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c))
            return false;
    }
    return true;
}

// Only the list items are lowered, so callers pass both the header name and the token in lower
// case. "keep-alive, Close" contains "close"; "closed" does not.
bool hasToken(const HttpRequest &request, const QByteArray &header, const QByteArray &token) {
    for (const QByteArray &t : request.header(header).split(','))
        if (t.trimmed().toLower() == token)
            return true;
    return false;
}

} // namespace

HeadScan scanHead(QByteArrayView data, qsizetype from, qsizetype maxHeadBytes) {
    HeadScan out;
    for (qsizetype i = std::max<qsizetype>(0, from); i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        if (i + 1 < data.size() && data[i + 1] == '\n') {
            out.end = i + 2;
            break;
        }
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') {
            out.end = i + 3;
            break;
        }
    }
    // Example: "GET / HTTP/1.1\r\n\r" is 17 bytes, so scanned becomes 15, the index of the '\n'.
    // When the last '\n' arrives, the next scan starts there and finds the end at 18. Resuming any
    // later would miss it.
    if (out.end < 0) {
        // The last two bytes may be the start of the blank line.
        out.scanned = std::max<qsizetype>(0, data.size() - 2);
        out.tooLarge = data.size() > maxHeadBytes;
    } else {
        out.scanned = out.end;
        out.tooLarge = out.end > maxHeadBytes;
    }
    return out;
}

ParsedHead parseHead(QByteArrayView headBytes, qint64 maxBodyBytes) {
    ParsedHead out;
    HttpRequest &request = out.request;
    QList<QByteArray> lines = headBytes.toByteArray().split('\n');
    const auto refuse = [&out](int status) {
        out.status = status;
        return out;
    };
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A bare CR or a NUL inside a line ends it for some readers and not for others, which
        // lets a request smuggle a header past a proxy in front.
        if (line.contains('\r') || line.contains('\0'))
            return refuse(400);
    }
    // Exactly one space may separate the three parts: a doubled space yields a fourth, empty part
    // and ends in 400.
    const QList<QByteArray> start = lines.value(0).split(' ');
    if (start.size() != 3 || start[1].isEmpty() || start[0].isEmpty())
        return refuse(400);
    for (char c : start[0])
        if (c < 'A' || c > 'Z')
            return refuse(400);
    static const QRegularExpression version(QStringLiteral("^HTTP/(\\d)\\.(\\d)$"));
    const auto v = version.match(QString::fromLatin1(start[2]));
    if (!v.hasMatch())
        return refuse(400);
    if (v.captured(1) != u"1")
        return refuse(505);
    // A later 1.x minor version is answered as 1.1.
    request.http10 = v.captured(2) == u"0";
    request.method = start[0];

    QList<QByteArray> lengths;
    bool transferEncoding = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        if (line[0] == ' ' || line[0] == '\t')
            return refuse(400); // folded header lines are not allowed in requests
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return refuse(400);
        const QByteArray name = line.left(colon).toLower();
        // This also refuses a space before the colon: "Host : x" gives the name "host ", which is
        // no token.
        if (!isToken(name))
            return refuse(400);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Repeated headers and comma lists land in one list, so "5, 5" passes as 5 while "5"
            // followed by "6" is refused below. An empty value adds an empty entry, which is
            // refused too.
            for (const QByteArray &part : value.split(','))
                lengths.append(part.trimmed());
        } else if (name == "transfer-encoding") {
            transferEncoding = true;
        }
        // Repeated headers are folded into one value. Cookies need "; " because
        // HttpRequest::cookie splits on the semicolon.
        auto it = request.headers.find(name);
        if (it == request.headers.end())
            request.headers.insert(name, value);
        else
            it.value() += (name == "cookie" ? "; " : ", ") + value;
    }

    // The fixed host only makes a bare path parseable as a URL. Other forms, such as "*", leave
    // url empty and get 400, as does an absolute URL without a path.
    const QByteArray target = start[1];
    QUrl url;
    if (target.startsWith('/'))
        url = QUrl::fromEncoded("http://localhost" + target, QUrl::StrictMode);
    else if (target.startsWith("http://") || target.startsWith("https://"))
        url = QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty())
        return refuse(400);
    request.path = url.path();
    request.query = QUrlQuery(url);

    out.closeAfter = request.http10 || hasToken(request, "connection", "close");
    out.webSocketUpgrade = request.method == "GET" && hasToken(request, "upgrade", "websocket");
    out.expectsContinue = !request.http10 && request.header("expect").toLower() == "100-continue";

    // The body is described by a length alone, so a transfer coding is refused even when a
    // Content-Length stands beside it.
    if (transferEncoding) {
        out.framingStatus = 411;
        return out;
    }
    qint64 length = 0;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        const QByteArray &l = lengths[i];
        // Eighteen digits always fit in a qint64, so toLongLong below cannot overflow.
        if (l.isEmpty() || l.size() > 18 ||
            !std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            out.framingStatus = 400;
            return out;
        }
        if (i > 0 && l.toLongLong() != length) {
            out.framingStatus = 400; // lengths that disagree leave the body's end unknown
            return out;
        }
        length = l.toLongLong();
    }
    // Set before the limit check, so a 413 still tells the caller how many bytes were announced.
    out.bodyLength = length;
    if (length > maxBodyBytes)
        out.framingStatus = 413;
    return out;
}

} // namespace http
