#pragma once

#include <QString>

// The one place that says which FFmpeg the client runs, for cuts, slices and mixes alike: the
// one beside the program, else the one on the PATH. Tests may point it elsewhere.
namespace FfmpegLocator {

QString program();
// Empty restores the default.
void setOverride(const QString &path);

} // namespace FfmpegLocator
