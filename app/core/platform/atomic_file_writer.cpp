#include "core/platform/atomic_file_writer.h"

#include "core/error/file_write_error.h"
#include "core/platform/file_error_text.h"
#include "core/platform/file_names.h"

#include <QFileInfo>

#include <cstdio>

AtomicFileWriter::AtomicFileWriter(QString path, Naming naming)
    : m_path(std::move(path))
    , m_naming(naming)
{}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::open()
{
    const QFileInfo wanted(m_path);
    const QString partName = wanted.fileName() + QStringLiteral(".part");
    if (m_naming == Naming::replace) {
        // The client's own file: a ".part" of it left by an earlier run that ended badly goes.
        m_part.setFileName(m_path + QStringLiteral(".part"));
        if (QFileInfo(m_part.fileName()).isFile())
            QFile::remove(m_part.fileName());
    } else {
        m_part.setFileName(FileNames::freePath(wanted.absolutePath(), partName));
    }
    // NewOnly: a name that appeared since it was found free is somebody else's. Unbuffered, so
    // a full disk fails the write that hit it rather than a later flush.
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        m_done = true;
        throw FileWriteError(m_path, fileErrorText(m_part));
    }
}

void AtomicFileWriter::write(QByteArrayView bytes)
{
    if (m_part.write(bytes.data(), bytes.size()) != bytes.size())
        throw FileWriteError(m_path, fileErrorText(m_part));
    m_written += bytes.size();
}

QString AtomicFileWriter::commit(qint64 expectedSize)
{
    if (expectedSize < 0)
        expectedSize = m_written;
    // A flush that hit a full disk or a file-size limit may keep only some of the bytes: the
    // size on disk tells.
    if (!m_part.flush() || m_part.size() != expectedSize) {
        const QString reason = fileErrorText(m_part);
        discard();
        throw FileWriteError(m_path, reason);
    }
    m_part.close();
    const QString part = m_part.fileName();
    QString final;
    try {
        if (m_naming == Naming::keepOthers) {
            final = FileNames::moveToFreeName(part, m_path);
        } else {
            // rename(2) replaces the old file in one step: there is no moment without either.
#ifdef Q_OS_WIN
            QFile::remove(m_path);
#endif
            if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_path).constData())
                != 0)
                throw FileWriteError(m_path, fileErrorText(QFileDevice::RenameError));
            final = m_path;
        }
    } catch (...) {
        discard();
        throw;
    }
    m_done = true;
    return final;
}

void AtomicFileWriter::discard()
{
    if (m_done)
        return;
    m_done = true;
    m_part.close();
    if (!m_part.fileName().isEmpty())
        QFile::remove(m_part.fileName());
}

QString AtomicFileWriter::copy(const QString &from, const QString &to, Naming naming)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw FileWriteError(to, fileErrorText(in));
    AtomicFileWriter out(to, naming);
    out.open();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0)
            throw FileWriteError(to, fileErrorText(in));
        if (read == 0)
            break;
        out.write(QByteArrayView(buffer.constData(), read));
    }
    // A source that changed size meanwhile was not copied whole.
    if (out.written() != in.size())
        throw FileWriteError(to, fileErrorText(QFileDevice::ReadError));
    return out.commit();
}
