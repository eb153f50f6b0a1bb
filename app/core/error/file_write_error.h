#pragma once

#include <QString>
#include <stdexcept>

// A file the client was asked to save could not be written. Not a data-layer exception kind:
// it reaches whoever started the save, which shows its error.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(QString path, QString reason)
        : std::runtime_error(QString("Cannot write " + path + ": " + reason).toStdString())
        , m_path(std::move(path))
        , m_reason(std::move(reason)) {}
    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};
