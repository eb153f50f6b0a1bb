#pragma once

// The request head parser: bytes in, a request or the status of its refusal out. No
// socket, no state, so every rule is tested by a table; the connection only feeds it.

#include "http_message.h"

#include <QByteArrayView>

namespace http {

struct HeadScan {
    qsizetype end = -1;    // index just past the blank line that ends the head, or -1
    qsizetype scanned = 0; // where the next scan of a longer buffer may start
    bool tooLarge = false; // the head is (or will be) longer than the limit
};

// Looks for the end of a head (CRLF CRLF, or bare LF LF) in `data` from `from` on.
HeadScan scanHead(QByteArrayView data, qsizetype from, qsizetype maxHeadBytes);

struct ParsedHead {
    // 0, or the refusal of a head that cannot be read at all (400, 505).
    int status = 0;
    // 0, or the refusal of a body whose framing is unusable (400, 411, 413). A websocket
    // handshake does not carry a body, so it is handed over whatever this says.
    int framingStatus = 0;
    HttpRequest request; // without body and peer
    qint64 bodyLength = 0;
    bool closeAfter = false;       // HTTP/1.0, or "Connection: close"
    bool webSocketUpgrade = false; // GET with "Upgrade: websocket"
    bool expectsContinue = false;  // HTTP/1.1 with "Expect: 100-continue"
};

// Reads one complete head (start line, header lines, blank line).
ParsedHead parseHead(QByteArrayView head, qint64 maxBodyBytes);

} // namespace http
