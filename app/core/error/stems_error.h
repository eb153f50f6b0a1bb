#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error of the stems feature: getting and starting the stem engine, the engine's jobs,
// and the files made from stems. It carries what went wrong (a kind and its details, never a
// sentence); message() turns that into the user's text, in the one place those texts are made.
class StemsError : public std::exception
{
public:
    enum class Kind {
        // Getting the engine onto this computer.
        engineUnavailable,     // this build cannot check an engine, so none is fetched
        engineDownloadFailed,  // detail: why
        engineSignInAgain,
        engineNoBuild,
        engineServerError,     // detail: the status
        engineUnsigned,
        engineBadSignature,
        engineNoKey,
        // Starting it.
        engineNoFolder,
        engineNotInstalled,
        engineExited,          // detail: the exit code; log: the engine's last lines
        engineNoAnswer,        // log: the engine's last lines
        // Its jobs.
        processingFailed,      // detail: why, when known
        engineReported,        // detail: the engine's own text
        badStemAddress,
        stemFetchFailed,
        sourceFailed,          // detail: the status
        // Files made from the stems.
        audioToolNotStarted,
        audioToolFailed,
        zipFailed,
        fileFailed,            // detail: the file error, in the interface language
    };

    explicit StemsError(Kind kind, QString detail = {}, QString log = {});

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const QString &log() const { return m_log; }
    // What the user reads, in the interface language of the moment.
    QString message() const;
    // The message as it read when thrown, for logs.
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    QString m_log;
    QByteArray m_what;
};
