/*
 * Takes a multipart body apart with a state machine that accepts pieces cut at any byte: body up
 * to a delimiter, the two bytes after it, the head of a part, then body again. m_buffer holds what
 * the current state cannot decide on yet. Content of the first part named "file" goes to disk and
 * other content is dropped. finish() comes after the last feed() and gives the verdict; a failure
 * is final.
 */
#include "multipart_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

MultipartFileWriter::MultipartFileWriter(QByteArray boundary, QString folder)
    : m_delimiter("\r\n--" + boundary)
    , m_folder(std::move(folder))
    // The delimiter of the first part follows no line end: one is assumed before the body.
    , m_buffer("\r\n")
{}

QByteArray MultipartFileWriter::boundaryOf(const QByteArray &contentType)
{
    static const QRegularExpression pattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto match = pattern.match(QString::fromLatin1(contentType));
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data") || !match.hasMatch())
        return {};
    const QByteArray boundary = match.captured(1).toLatin1();
    // The standard allows at most 70 characters.
    return boundary.size() <= 70 ? boundary : QByteArray();
}

// Returns false so that callers can return its result directly. A file still open is partial and
// is removed.
bool MultipartFileWriter::fail(bool writeError)
{
    m_writeFailed = m_writeFailed || writeError;
    m_state = State::failed;
    if (m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
    return false;
}

bool MultipartFileWriter::emitBody(qsizetype count)
{
    if (m_writing && count > 0) {
        if (m_file.write(m_buffer.constData(), count) != count)
            return fail(true);
        m_fileBytes += count;
    }
    m_buffer.remove(0, count);
    return true;
}

bool MultipartFileWriter::feed(QByteArrayView bytes)
{
    if (m_state == State::failed)
        return false;
    if (m_state == State::done)
        return true; // the epilogue is ignored
    m_buffer.append(bytes);
    for (;;) {
        switch (m_state) {
        case State::body: {
            const qsizetype at = m_buffer.indexOf(m_delimiter);
            if (at < 0) {
                // Keep what could be the start of a delimiter split across pieces.
                const qsizetype safe = m_buffer.size() - (m_delimiter.size() - 1);
                // With a 10-byte delimiter the last 9 bytes stay buffered, and a buffer of 9 bytes
                // or fewer just waits.
                return safe <= 0 || emitBody(safe);
            }
            if (!emitBody(at))
                return false;
            m_buffer.remove(0, m_delimiter.size());
            if (m_writing) {
                m_writing = false;
                m_file.close();
                // Buffered bytes may reach the disk only in close(), so a write can still fail
                // here after every write() succeeded.
                if (m_file.error() != QFileDevice::NoError)
                    return fail(true);
                m_found = true;
            }
            m_state = State::afterDelimiter;
            break;
        }
        case State::afterDelimiter:
            // Two bytes tell the closing "--" from the line end before another head.
            if (m_buffer.size() < 2)
                return true;
            if (m_buffer.startsWith("--")) {
                m_state = State::done;
                m_buffer.clear();
                return true;
            }
            if (!m_buffer.startsWith("\r\n"))
                return fail(false);
            m_buffer.remove(0, 2);
            m_state = State::partHead;
            break;
        case State::partHead: {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            // An unfinished head waits for more bytes, but the limit keeps a head that never ends
            // from filling memory.
            if (end < 0)
                return m_buffer.size() <= kMaxPartHeadBytes || fail(false);
            const QString head = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 4);
            // The character before name= keeps filename="..." from matching as the field's name.
            static const QRegularExpression namePattern(QStringLiteral("[; ]name=\"([^\"]*)\""));
            static const QRegularExpression filePattern(QStringLiteral("filename=\"([^\"]*)\""));
            if (!m_found && !m_file.isOpen() && namePattern.match(head).captured(1) == u"file") {
                // "Song.MP3" is stored as source.mp3; a suffix with other characters or more than
                // 8 of them is left out.
                static const QRegularExpression safeSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
                const QString suffix = QFileInfo(filePattern.match(head).captured(1)).suffix();
                m_file.setFileName(QDir(m_folder).filePath(
                    QStringLiteral("source")
                    + (safeSuffix.match(suffix).hasMatch() ? u'.' + suffix.toLower() : QString())));
                if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return fail(true);
                m_writing = true;
            }
            m_state = State::body;
            break;
        }
        case State::done:
        case State::failed:
            return m_state == State::done;
        }
    }
}

bool MultipartFileWriter::finish()
{
    if (m_state == State::failed)
        return false;
    if (m_writing) {
        // The body ended inside the file's part: not a whole upload.
        return fail(false);
    }
    // An empty file counts as no upload.
    return m_found && m_fileBytes > 0;
}
