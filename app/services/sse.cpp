#include "services/sse.h"

#include "core/platform/async_task.h"
#include "core/platform/guarded_http_client.h"
#include "core/platform/logger.h"

#include <QPointer>
#include <QCoroTimer>

namespace {
QPointer<Sse> &sseSlot() {
    static QPointer<Sse> slot;
    return slot;
}
} // namespace

Sse *Sse::open(const QUrl &url, const QString &login, const QString &sessionCookie) {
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
    // Deleted from the event loop: the last owner may let go inside a reply's signal.
    , m_client(new GuardedHttpClient, [](GuardedHttpClient *client) { client->deleteLater(); })
    , m_open(true) {}

Sse::~Sse() {
    m_closeRequested = true;
    if (m_response)
        m_response->abort();
}

void Sse::close() {
    m_closeRequested = true;
    if (m_response)
        m_response->abort();
    if (sseSlot() == this)
        sseSlot() = nullptr;
    markClosed(QStringLiteral("closed"));
    deleteLater();
}

QCoro::Task<void> Sse::run() {
    QPointer<Sse> self(this);
    std::shared_ptr<GuardedHttpClient> client = m_client;
    HttpRequest request;
    request.method = "GET";
    request.url = m_url;
    request.headers = {{"Accept", "text/event-stream"},
                       {"login", m_login.toUtf8()},
                       {"Cookie", m_sessionCookie.toUtf8()}};

    QString reason;
    try {
        StreamedResponse response = co_await client->send(std::move(request));
        if (!self)
            co_return;
        if (m_closeRequested) {
            response.abort();
            co_return;
        }
        if (response.statusCode() != 200) {
            reason = QStringLiteral("status %1").arg(response.statusCode());
        } else {
            m_response = &response;
            for (;;) {
                std::optional<QByteArray> chunk = co_await response.readChunk();
                if (!self)
                    co_return;
                if (!chunk || m_closeRequested)
                    break;
                // A chunk of many small events is handled a slice at a time, with the event
                // loop's turn in between, so a flood of events cannot hold up the interface.
                bool fed = true;
                for (qsizetype at = 0; fed && at < chunk->size(); at += kFeedSliceBytes) {
                    if (at > 0) {
                        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                        if (!self)
                            co_return;
                        if (m_closeRequested)
                            break;
                    }
                    fed = feed(chunk->mid(at, kFeedSliceBytes));
                }
                if (m_closeRequested)
                    break;
                if (!fed) {
                    // A line or an event without end: a broken or hostile peer, as if the
                    // body had failed.
                    response.abort();
                    reason = QStringLiteral("event stream line or event over %1 bytes")
                                 .arg(kMaxLineBytes);
                    break;
                }
            }
            m_response = nullptr;
            if (reason.isEmpty())
                reason = QStringLiteral("stream ended");
        }
    } catch (...) {
        reason = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    m_response = nullptr;
    // Qt quietly resends a request whose connection broke; dropping the connection's manager
    // ends such a resend at once, so a broken stream is never opened again behind our back.
    m_client.reset();
    if (!m_closeRequested)
        markClosed(reason);
}

void Sse::markClosed(const QString &reason) {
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
    m_data.clear();
    m_eventType.clear();
    if (data.isEmpty())
        return;
    data.chop(1);
    if (type.isEmpty() || type == "message")
        Q_EMIT message(QString::fromUtf8(data));
}
