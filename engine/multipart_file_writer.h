#pragma once

// Takes a multipart/form-data body piece by piece as it arrives and writes the content of its
// "file" field to a file in a folder, so an upload of any size costs a few kilobytes of
// memory. The file is named "source" plus the client's extension when that is plain, which
// helps ffmpeg guess the format; nothing else of the client's file name is used.
#include <QByteArray>
#include <QFile>
#include <QString>

class MultipartFileWriter
{
public:
    static constexpr qsizetype kMaxPartHeadBytes = 16 * 1024;

    MultipartFileWriter(QByteArray boundary, QString folder);

    // The boundary named by a Content-Type, or nothing when it is not multipart/form-data.
    static QByteArray boundaryOf(const QByteArray &contentType);

    // False once the body is malformed or the file could not be written (see failure()).
    bool feed(QByteArrayView bytes);
    // The body has ended: true when it held a whole "file" field with content.
    bool finish();

    QString path() const { return m_file.fileName(); }
    qint64 fileBytes() const { return m_fileBytes; }
    bool writeFailed() const { return m_writeFailed; }

private:
    enum class State { body, afterDelimiter, partHead, done, failed };
    bool fail(bool writeError);
    bool emitBody(qsizetype count);

    QByteArray m_delimiter; // "\r\n--" + boundary
    QString m_folder;
    QFile m_file;
    QByteArray m_buffer;
    State m_state = State::body;
    bool m_writing = false; // inside the "file" part
    bool m_found = false;   // the "file" part ended whole
    bool m_writeFailed = false;
    qint64 m_fileBytes = 0;
};
