#pragma once

// Turns whatever audio file the client uploads into float PCM by running ffmpeg as a child
// process (argument list, no shell), and hands the samples out block by block as ffmpeg
// produces them, so a track of any length costs one block of memory. Blocking; used on the
// separation thread.
#include <QProcess>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// ffmpeg from KORVALUNE_FFMPEG, else beside this program, else on the PATH.
QString ffmpegProgram();

class AudioStreamDecoder
{
public:
    explicit AudioStreamDecoder(QString path);
    ~AudioStreamDecoder();

    // Starts decoding the first audio stream at its own sample rate; more than two channels
    // are mixed to two. False with `error` set when the file cannot be decoded.
    bool start(QString *error);
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    // The track's length as its container states it, when it does.
    std::optional<std::int64_t> statedFrames() const { return m_statedFrames; }

    // Up to `maxFrames` further frames (interleaved); an empty block at the end of the track,
    // nothing (and `error`) when decoding failed.
    std::optional<std::vector<float>> next(std::int64_t maxFrames, QString *error);

private:
    bool launch(bool toStereo, QString *error);
    // Reads from ffmpeg until `bytes` more are buffered or its output ends.
    bool fill(qsizetype bytes);
    QString failure(const QString &what);
    void keepErrorTail();

    QString m_path;
    QProcess m_process;
    QByteArray m_pending; // output read but not yet handed out
    QByteArray m_errors;  // the end of ffmpeg's error output
    int m_rate = 0;
    int m_channels = 0;
    std::optional<std::int64_t> m_statedFrames;
    bool m_ended = false;
};
