/*
 * Decodes the first audio stream of a file by running ffmpeg as a child process and reading 32-bit
 * float WAV from its standard output. start() launches the process, parses the WAV head and asks a
 * second ffmpeg run for the stated length; after that, next() hands out blocks of interleaved
 * samples until the output ends. Both the head parser and next() draw on one buffer, m_pending,
 * which fill() tops up from the pipe. The tail of ffmpeg's error output is gathered along the way
 * and becomes the error text when something fails.
 */
#include "audio_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstring>

// The environment variable wins and is taken unchecked, then an executable beside the application,
// then the search path. If nothing is found the bare name is returned, and the failure shows up
// when the process is started.
QString ffmpegProgram()
{
    const QString fromEnv = qEnvironmentVariable("KORVALUNE_FFMPEG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    for (const char *name : {"ffmpeg", "ffmpeg.exe"}) {
        const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name)));
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return onPath.isEmpty() ? QStringLiteral("ffmpeg") : onPath;
}

namespace {

constexpr qsizetype kMaxHeadBytes = 1024 * 1024;
constexpr qsizetype kErrorTailBytes = 4096;

// Little-endian read from any alignment. Going through quint8 stops bytes above 127 from being
// sign-extended: 44 AC 00 00 (hex) gives 44100.
quint32 u32(const char *p)
{
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16)
           | (quint32(quint8(p[3])) << 24);
}

quint16 u16(const char *p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

// The container's duration from ffmpeg's description of the input ("Duration: 00:30:00.00").
std::optional<double> statedSeconds(const QString &program, const QString &path)
{
    // With an input and no output, ffmpeg describes the file and exits with an error, so the exit
    // code is not looked at. The description arrives on standard error, hence the merged channels.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(program, {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                          QStringLiteral("-i"), path});
    if (!probe.waitForStarted(-1))
        return std::nullopt;
    probe.closeWriteChannel();
    QByteArray text;
    while (probe.waitForReadyRead(-1) || probe.bytesAvailable() > 0) {
        text += probe.readAll();
        if (text.size() > kMaxHeadBytes)
            break;
    }
    // Needed when the loop stopped at the size limit with the process still running.
    probe.kill();
    probe.waitForFinished(-1);
    static const QRegularExpression pattern(QStringLiteral("Duration: (\\d+):(\\d\\d):(\\d\\d(?:\\.\\d+)?)"));
    const auto match = pattern.match(QString::fromUtf8(text));
    if (!match.hasMatch())
        return std::nullopt;
    // "00:30:00.00" gives 1800 seconds. A duration that is not in digits does not match and has
    // already returned nothing.
    return match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60
           + match.captured(3).toDouble();
}

} // namespace

AudioStreamDecoder::AudioStreamDecoder(QString path)
    : m_path(std::move(path))
{}

AudioStreamDecoder::~AudioStreamDecoder()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
}

// Starts ffmpeg afresh and consumes the WAV head, leaving m_pending at the first sample byte. It
// may be called again: a running process is ended and the buffers and end flag are reset first.
bool AudioStreamDecoder::launch(bool toStereo, QString *error)
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
    m_pending.clear();
    m_errors.clear();
    m_ended = false;
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-i"), m_path,
                     QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-vn")};
    if (toStereo)
        args << QStringLiteral("-ac") << QStringLiteral("2");
    args << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le") << QStringLiteral("-f")
         << QStringLiteral("wav") << QStringLiteral("-");
    m_process.start(ffmpegProgram(), args);
    if (!m_process.waitForStarted(-1)) {
        *error = QStringLiteral("ffmpeg did not start: ") + m_process.errorString();
        return false;
    }
    m_process.closeWriteChannel();

    // The WAV head: RIFF, the fmt chunk, and chunks up to the data chunk, whose size ffmpeg
    // cannot know on a pipe (the data runs to the end of the output).
    qsizetype pos = 12;
    int format = 0, bits = 0;
    bool haveFormat = false;
    for (;;) {
        // fill() takes the number of bytes still missing, here up to the end of the next chunk's
        // 8-byte header.
        if (!fill(pos + 8 - m_pending.size()) || m_pending.size() < pos + 8) {
            *error = failure(QStringLiteral("no audio in the file"));
            return false;
        }
        if (std::memcmp(m_pending.constData(), "RIFF", 4) != 0
            || std::memcmp(m_pending.constData() + 8, "WAVE", 4) != 0) {
            *error = failure(QStringLiteral("decoded audio unreadable: not a RIFF/WAVE stream"));
            return false;
        }
        const char *chunk = m_pending.constData() + pos;
        const quint32 size = u32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            m_pending.remove(0, pos + 8);
            break;
        }
        // Chunks are padded to an even length: a 27-byte body takes 8 + 27 + 1 = 36 bytes. Earlier
        // chunks stay in m_pending, so pos keeps counting from the start of the stream.
        const qsizetype next = pos + 8 + qsizetype(size) + qsizetype(size & 1);
        if (next > kMaxHeadBytes) {
            *error = failure(QStringLiteral("decoded audio unreadable: head too large"));
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || !fill(pos + 8 + 16 - m_pending.size())) {
                *error = failure(QStringLiteral("decoded audio unreadable: short fmt chunk"));
                return false;
            }
            // Fetched again after fill(), because growing m_pending can move its data and leave
            // the older chunk pointer dangling.
            const char *body = m_pending.constData() + pos + 8;
            format = u16(body);
            m_channels = u16(body + 2);
            m_rate = int(u32(body + 4));
            bits = u16(body + 14);
            // 0xFFFE marks the extensible layout, where the real format code is the first two
            // bytes of the subformat field, 24 bytes into the chunk. Code 3 is IEEE float, the one
            // accepted below.
            if (format == 0xFFFE && size >= 26 && fill(pos + 8 + 26 - m_pending.size()))
                format = u16(m_pending.constData() + pos + 8 + 24);
            haveFormat = true;
        }
        pos = next;
    }
    if (!haveFormat || format != 3 || bits != 32 || m_channels < 1 || m_rate < 1) {
        *error = failure(QStringLiteral("decoded audio unreadable: unexpected format %1/%2 bits")
                             .arg(format)
                             .arg(bits));
        return false;
    }
    return true;
}

bool AudioStreamDecoder::start(QString *error)
{
    if (!launch(false, error))
        return false;
    // The first launch reveals the channel count. Mono and stereo go on as they are; anything
    // wider is started over with a downmix to two channels.
    if (m_channels > 2 && !launch(true, error))
        return false;
    // Must follow launch(), which sets m_rate: 1800 s at 48000 Hz gives 86,400,000 frames. Without
    // a stated duration m_statedFrames is left as it was, and start() still succeeds.
    if (const auto seconds = statedSeconds(ffmpegProgram(), m_path))
        m_statedFrames = std::int64_t(*seconds * m_rate);
    return true;
}

// Blocks until the given number of further bytes has arrived or the output ends. A negative count
// asks for nothing. On false, the bytes that did arrive remain in m_pending.
bool AudioStreamDecoder::fill(qsizetype bytes)
{
    const qsizetype wanted = m_pending.size() + qMax<qsizetype>(bytes, 0);
    while (m_pending.size() < wanted && !m_ended) {
        if (m_process.bytesAvailable() == 0 && !m_process.waitForReadyRead(-1)) {
            // A failed wait means the end only if nothing is left to read, so the last bytes are
            // not lost.
            if (m_process.bytesAvailable() == 0) {
                m_ended = true;
                break;
            }
        }
        m_pending += m_process.read(wanted - m_pending.size());
        keepErrorTail();
    }
    return m_pending.size() >= wanted;
}

// Returns up to maxFrames frames. An empty block means a good end and nullopt a failed decode.
// maxFrames must be at least 1, since zero frames is taken as the end of the output.
std::optional<std::vector<float>> AudioStreamDecoder::next(std::int64_t maxFrames, QString *error)
{
    const qsizetype frameBytes = qsizetype(m_channels) * 4;
    fill(qsizetype(maxFrames) * frameBytes - m_pending.size());
    // Whole frames only: 20 pending stereo bytes make 2 frames of 8 bytes, and the other 4 wait
    // for the next call.
    const qsizetype frames = qMin<qsizetype>(m_pending.size() / frameBytes, qsizetype(maxFrames));
    std::vector<float> block(size_t(frames) * size_t(m_channels));
    if (frames > 0) {
        std::memcpy(block.data(), m_pending.constData(), size_t(frames * frameBytes));
        m_pending.remove(0, frames * frameBytes);
        return block;
    }
    // The output has ended: ffmpeg must have ended well for the track to be whole.
    m_process.waitForFinished(-1);
    keepErrorTail();
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        *error = failure(QStringLiteral("decoding failed"));
        return std::nullopt;
    }
    return block;
}

void AudioStreamDecoder::keepErrorTail()
{
    // Keeps the newest bytes: at 5000 gathered, the oldest 904 go.
    m_errors += m_process.readAllStandardError();
    if (m_errors.size() > kErrorTailBytes)
        m_errors.remove(0, m_errors.size() - kErrorTailBytes);
}

QString AudioStreamDecoder::failure(const QString &what)
{
    // What ffmpeg said is complete only once it has ended.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000))
        m_process.kill();
    keepErrorTail();
    const QString detail = QString::fromUtf8(m_errors).trimmed();
    // ffmpeg's own message takes the place of the caller's text whenever there is one.
    return QStringLiteral("ffmpeg: ") + (detail.isEmpty() ? what : detail);
}
