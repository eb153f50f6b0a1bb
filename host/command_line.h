#pragma once

#include <QByteArray>
#include <QList>

// The process arguments without the program path, each as UTF-8. On Linux they arrive as bytes
// in the locale's encoding (UTF-8 here); an argument that is not valid in it becomes empty.
QList<QByteArray> utf8Arguments(int argc, const char *const *argv);

// One argument as UTF-8, or empty when it is not valid UTF-8.
QByteArray strictUtf8(const QByteArray &bytes);
