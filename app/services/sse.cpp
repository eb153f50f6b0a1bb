/*
 * Keeps an event stream running with coroutines on the event loop. run() repeats connectOnce(),
 * which sends the request and passes what it reads to feed() in slices; feed() cuts lines,
 * handleLine() gathers fields and dispatchEvent() emits the result. The object can be deleted
 * while a coroutine is suspended, so both hold a QPointer to it and check that before using a
 * member again. m_response points into the suspended connectOnce() and is set only while a stream
 * is being read; close(), the destructor and the idle timer abort through it.
 */
#include "services/sse.h"

#include "core/platform/async_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"

#include <QCoroTimer>
#include <QPointer>
#include <algorithm>

namespace {
QPointer<Sse> &sseSlot() {
    static QPointer<Sse> slot;
    return slot;
}
} // namespace

Sse *Sse::open(const QUrl &url, const QString &login, const QString &sessionCookie) {
    // An existing instance wins even if its session was refused, so a new url or login takes
    // effect only after close() has emptied the slot.
    if (Sse *existing = sseSlot())
        return existing;
    auto *sse = new Sse(url, login, sessionCookie);
    sseSlot() = sse;
    fireAndForget(sse->run());
    return sse;
}

Sse *Sse::instance() {
    return sseSlot();
}

Sse::Sse(QUrl url, QString login, QString sessionCookie)
    : m_url(std::move(url))
    , m_login(std::move(login))
    , m_sessionCookie(std::move(sessionCookie))
    , m_open(true)
    , m_idle(new QTimer(this)) {
    m_idle->setSingleShot(true);
    m_idle->setInterval(kIdleLimitMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        m_idleExpired = true;
        if (m_response)
            m_response->abort();
    });
}

Sse::~Sse() {
    m_closeRequested = true;
    if (m_response)
        m_response->abort();
}

void Sse::close() {
    m_closeRequested = true;
    if (m_response)
        m_response->abort();
    // Emptied before closed() is emitted, so a handler of that signal can already open a new
    // connection.
    if (sseSlot() == this)
        sseSlot() = nullptr;
    markClosed(QStringLiteral("closed"));
    deleteLater();
}

// Pauses run 1000, 2000, 4000, 8000, 16000 and then 30000 ms, because doubling 16000 passes the
// cap. A refused session ends the loop but leaves the instance in its slot.
QCoro::Task<void> Sse::run() {
    QPointer<Sse> self(this);
    int delay = kFirstRetryMs;
    for (;;) {
        QString reason;
        const Attempt attempt = co_await connectOnce(&reason);
        if (!self || m_closeRequested || attempt == Attempt::Stopped)
            co_return;
        if (attempt == Attempt::Refused) {
            markClosed(reason);
            co_return;
        }
        // A stream that stayed open a while starts the pauses over; failed attempts, and
        // streams that drop as soon as they open, lengthen them.
        if (attempt == Attempt::Dropped && m_lastStreamMs >= kStableStreamMs)
            delay = kFirstRetryMs;
        logger().log(QStringLiteral("Event stream lost (%1); next attempt in %2 ms")
                         .arg(reason)
                         .arg(delay));
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(delay);
        co_await pause;
        if (!self || m_closeRequested)
            co_return;
        delay = std::min(delay * 2, kMaxRetryMs);
    }
}

// Makes one attempt. Dropped means a stream was established and then lost, Failed that none was,
// and Stopped that the object is gone or closing, which ends run() without a log line.
QCoro::Task<Sse::Attempt> Sse::connectOnce(QString *reason) {
    QPointer<Sse> self(this);
    // A manager per attempt, dropped after it: Qt quietly resends a request whose connection
    // broke, and only dropping the manager ends such a resend, so no stream is ever opened
    // behind our back.
    std::shared_ptr<GuardedHttpClient> client(
        new GuardedHttpClient, [](GuardedHttpClient *c) { c->deleteLater(); });
    m_client = client;
    HttpRequest request;
    request.method = "GET";
    request.url = m_url;
    request.headers = {{"Accept", "text/event-stream"},
                       {"login", m_login.toUtf8()},
                       {"Cookie", m_sessionCookie.toUtf8()}};

    Attempt result = Attempt::Failed;
    std::exception_ptr error;
    try {
        StreamedResponse response = co_await client->send(std::move(request));
        if (!self)
            co_return Attempt::Stopped;
        // While send() was pending m_response was still null, so close() had nothing to abort; the
        // response is ended here instead.
        if (m_closeRequested) {
            response.abort();
            co_return Attempt::Stopped;
        }
        const int status = response.statusCode();
        if (status == 401 || status == 403) {
            *reason = QStringLiteral("session refused, status %1").arg(status);
            result = Attempt::Refused;
        } else if (status != 200) {
            *reason = QStringLiteral("status %1").arg(status);
        } else if (!response.header("Content-Type").startsWith("text/event-stream")) {
            *reason = QStringLiteral("not an event stream: ") +
                      QString::fromLatin1(response.header("Content-Type"));
        } else {
            m_streamTime.start();
            m_response = &response;
            m_connected = true;
            // A line or event cut off by the last drop is discarded, or its start would be joined
            // to the new stream's first line.
            m_buffer.clear();
            m_skipLeadingLf = false;
            m_eventType.clear();
            m_data.clear();
            m_idleExpired = false;
            m_idle->start();
            Q_EMIT connected();
            while (self && !m_closeRequested) {
                std::optional<QByteArray> chunk = co_await response.readChunk();
                if (!self)
                    co_return Attempt::Stopped;
                if (!chunk || m_closeRequested)
                    break;
                // Received bytes restart the limit whatever they hold, so a keep-alive comment
                // counts though it yields no event.
                m_idle->start();
                // A chunk of many small events is handled a slice at a time, with the event
                // loop's turn in between, so a flood of events cannot hold up the interface.
                bool fed = true;
                for (qsizetype at = 0; fed && at < chunk->size(); at += kFeedSliceBytes) {
                    if (at > 0) {
                        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                        if (!self)
                            co_return Attempt::Stopped;
                        if (m_closeRequested)
                            break;
                    }
                    fed = feed(chunk->mid(at, kFeedSliceBytes));
                }
                // A message handler may have called close() during feed(); the object still exists
                // then, because close() deletes it later.
                if (m_closeRequested)
                    break;
                if (!fed) {
                    // A line or an event without end: a broken or hostile peer, as if the
                    // body had failed.
                    response.abort();
                    *reason = QStringLiteral("event stream line or event over %1 bytes")
                                  .arg(kMaxLineBytes);
                    break;
                }
            }
            if (!self)
                co_return Attempt::Stopped;
            // Cleared before `response` goes out of scope, so that close() or the idle timer
            // cannot abort a dead object.
            m_response = nullptr;
            if (reason->isEmpty())
                *reason = m_idleExpired
                              ? QStringLiteral("nothing received for %1 ms").arg(kIdleLimitMs)
                              : QStringLiteral("stream ended");
            result = Attempt::Dropped;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return Attempt::Stopped;
    m_response = nullptr;
    m_idle->stop();
    m_client.reset();
    const bool wasConnected = m_connected;
    m_connected = false;
    m_lastStreamMs = wasConnected ? m_streamTime.elapsed() : 0;
    // A failure after the stream was established counts as a drop, which lets run() start the
    // pauses over if it lasted 10000 ms.
    if (error) {
        *reason = describeError(error);
        result = wasConnected ? Attempt::Dropped : Attempt::Failed;
    }
    if (m_closeRequested)
        co_return Attempt::Stopped;
    if (wasConnected)
        Q_EMIT dropped();
    co_return result;
}

// Reached from a refusal and from close(); m_open lets closed() go out once even when both happen.
void Sse::markClosed(const QString &reason) {
    m_connected = false;
    if (!m_open)
        return;
    m_open = false;
    logger().log(QStringLiteral("Event stream closed: ") + reason);
    Q_EMIT closed();
}

bool Sse::feed(const QByteArray &chunk) {
    // m_buffer only ever holds the unfinished last line, which has been scanned already:
    // each byte is looked at once however the stream is cut into chunks.
    qsizetype i = m_buffer.size();
    m_buffer += chunk;
    qsizetype start = 0;
    for (; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        // With "data: x\r" and then "\n\n", the first LF is skipped and the second ends the event;
        // without the flag the first would end it.
        if (c == '\n' && m_skipLeadingLf && i == start) {
            // The second half of a CRLF split across chunks.
            m_skipLeadingLf = false;
            start = i + 1;
            continue;
        }
        m_skipLeadingLf = false;
        if (c != '\n' && c != '\r')
            continue;
        handleLine(m_buffer.mid(start, i - start));
        if (c == '\r') {
            if (i + 1 < m_buffer.size()) {
                if (m_buffer.at(i + 1) == '\n')
                    ++i;
            } else {
                m_skipLeadingLf = true;
            }
        }
        start = i + 1;
    }
    m_buffer.remove(0, start);
    return m_buffer.size() <= kMaxLineBytes && m_data.size() <= kMaxEventBytes;
}

void Sse::handleLine(QByteArray line) {
    if (line.isEmpty()) {
        dispatchEvent();
        return;
    }
    if (line.startsWith(':'))
        return;
    // Without a colon the whole line is the field name and the value stays empty. One space after
    // the colon is dropped: "data: x" gives "x". Fields other than event and data are ignored.
    QByteArray field = line;
    QByteArray value;
    const qsizetype colon = line.indexOf(':');
    if (colon >= 0) {
        field = line.left(colon);
        value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
    }
    if (field == "event") {
        m_eventType = value;
    } else if (field == "data") {
        m_data += value;
        m_data += '\n';
    }
}

void Sse::dispatchEvent() {
    QByteArray data = std::move(m_data);
    QByteArray type = std::move(m_eventType);
    // A moved-from array has no promised content. Clearing before the signal also gives the next
    // event a clean start, even when this one has no data and is dropped.
    m_data.clear();
    m_eventType.clear();
    if (data.isEmpty())
        return;
    // Lines "data: a" and "data: b" have gathered "a\nb\n"; the last line feed goes. A bare "data"
    // line gives an event with empty text.
    data.chop(1);
    if (type.isEmpty() || type == "message")
        Q_EMIT message(QString::fromUtf8(data));
}
