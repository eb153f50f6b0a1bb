#pragma once

#include <QFileDevice>
#include <QString>

// Why a file could not be read or written, in the interface language. The system's own reason
// is in the system's language and names paths; it goes to the log, and the user reads ours.
QString fileErrorText(QFileDevice::FileError error);

// The same for a file that has just failed; logs its name and the system's reason.
QString fileErrorText(const QFileDevice &file);
