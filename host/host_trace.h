#pragma once

#include <QByteArray>

// Milestones of the host on standard output ("KORVALUNE_TRACE <what>"), printed only when the
// environment variable KORVALUNE_TRACE is set; end-to-end tests and the start-up benchmark
// read them.
void hostTrace(const QByteArray &line);
