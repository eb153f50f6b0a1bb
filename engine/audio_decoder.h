#pragma once

// Turns whatever audio file the client uploads into float PCM by running ffmpeg as a child
// process (argument list, no shell). Blocking; called on the separation thread.
#include "wav_file.h"

#include <optional>

// ffmpeg from KORVALUNE_FFMPEG, else beside this program, else on the PATH.
QString ffmpegProgram();

// The first audio stream at its own sample rate; more than two channels are mixed to two.
std::optional<PcmAudio> decodeAudio(const QString &path, QString *error);
