#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// Sends error reports to the Service API's operators, one attempt per report, over a client
// of its own (not the guarded one: it must see raw transport errors and never recurse into the
// error hooks). What cannot be delivered goes to a small local log. Nothing here ever fails.
class ClientErrorReporter {
public:
    // The log starts afresh once it has grown past this size.
    static constexpr qint64 kLogLimitBytes = 524288;

    static QCoro::Task<void>
    report(QString message, std::optional<QString> stackTrace = std::nullopt, bool fatal = false);

    // The first 7 digits of the build identifier.
    static QString buildTag();
    // The undelivered-report log in the system temporary folder.
    static QString localLogFile();

    // Version "+" build number, a space and the build tag; "unknown" when the version is not
    // known.
    static QString appVersionText();
    // The platform the reports name.
    static QString platformName();
    // The JSON body of one report, keys in the order the service documents.
    static QByteArray reportBody(const QString &appVersion, const QString &message,
                                 const QString &stackTrace, bool fatal);

private:
    static void appendToLog(const QString &reason, const QString &appVersion,
                            const QString &message, const std::optional<QString> &stackTrace,
                            bool fatal);
};
