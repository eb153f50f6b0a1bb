/*
 * Converts between WAV bytes and samples, assembling and splitting every number byte by byte in
 * little-endian order, so the host's byte order does not matter. Reading walks the chunks once,
 * keeps the format fields and decodes at the first data chunk. Streamed writing runs in the order
 * open(), write() as often as needed, then finish(); it starts from the header wavBytes16() builds
 * for no samples and patches two size fields at the end.
 */
#include "wav_file.h"

#include <cstring>

namespace {

// Each byte goes through quint8 because char may be signed: 0xFF would otherwise widen to -1 and
// overwrite the high byte.
quint16 u16(const char *p)
{
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

quint32 u32(const char *p)
{
    // Widening to quint32 before shifting keeps a top byte of 0x80 or more out of the sign bit of
    // an int.
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16) |
           (quint32(quint8(p[3])) << 24);
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

std::optional<PcmAudio> readWav(const QByteArray &bytes, QString *error)
{
    const char *d = bytes.constData();
    const qsizetype n = bytes.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) {
        fail(error, QStringLiteral("not a RIFF/WAVE file"));
        return std::nullopt;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    bool haveFmt = false;
    qsizetype pos = 12;
    while (pos + 8 <= n) {
        const quint32 size = u32(d + pos + 4);
        const qsizetype body = pos + 8;
        if (std::memcmp(d + pos, "fmt ", 4) == 0) {
            if (size < 16 || body + 16 > n) {
                fail(error, QStringLiteral("short fmt chunk"));
                return std::nullopt;
            }
            format = u16(d + body);
            channels = u16(d + body + 2);
            rate = int(u32(d + body + 4));
            bits = u16(d + body + 14);
            // The extensible form names its real format in the first two bytes of the GUID.
            if (format == 0xFFFE && size >= 40 && body + 26 <= n)
                format = u16(d + body + 24);
            haveFmt = true;
        } else if (std::memcmp(d + pos, "data", 4) == 0) {
            // Samples are decoded as soon as this chunk is met, so their format must already be
            // known.
            if (!haveFmt) {
                fail(error, QStringLiteral("data chunk before fmt chunk"));
                return std::nullopt;
            }
            qsizetype length = n - body;
            // A declared size counts only when it is smaller than what is left: with 1000 bytes
            // remaining, 600 is used, while 5000 leaves the length at 1000.
            if (size != 0 && size != 0xFFFFFFFFu && qsizetype(size) < length)
                length = size;
            const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool flt = format == 3 && (bits == 32 || bits == 64);
            if (!pcm && !flt) {
                fail(error, QStringLiteral("unsupported sample format %1/%2 bits").arg(format).arg(bits));
                return std::nullopt;
            }
            if (channels < 1 || rate < 1) {
                fail(error, QStringLiteral("bad channel count or sample rate"));
                return std::nullopt;
            }
            const int width = bits / 8;
            // Rounds down to whole frames, dropping a cut-off last one: 1003 bytes of 16-bit
            // stereo give 1003 / 4 * 2 = 500 samples.
            const qsizetype count = length / (width * channels) * channels;
            PcmAudio audio;
            audio.sampleRate = rate;
            audio.channels = channels;
            audio.samples.resize(size_t(count));
            const char *s = d + body;
            for (qsizetype i = 0; i < count; ++i, s += width) {
                float v = 0;
                if (flt && bits == 32) {
                    quint32 raw = u32(s);
                    // Copying the bits through an integer reinterprets them as a float without an
                    // aliasing violation or an alignment requirement.
                    std::memcpy(&v, &raw, 4);
                } else if (flt) {
                    quint64 raw = quint64(u32(s)) | (quint64(u32(s + 4)) << 32);
                    double dv;
                    std::memcpy(&dv, &raw, 8);
                    v = float(dv);
                } else if (bits == 8) {
                    // 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0 and 255
                    // becomes about 0.992.
                    v = (int(quint8(s[0])) - 128) / 128.0f;
                } else if (bits == 16) {
                    v = qint16(u16(s)) / 32768.0f;
                } else if (bits == 24) {
                    // The three bytes fill the top of a 32-bit word, so the sample's sign bit
                    // becomes the word's and the 32-bit divisor fits: 00 00 80 gives 0x80000000,
                    // which is -1.0.
                    const qint32 raw = qint32(quint32(quint8(s[0])) << 8 | quint32(quint8(s[1])) << 16 |
                                              quint32(quint8(s[2])) << 24);
                    v = float(raw / 2147483648.0);
                } else {
                    v = float(qint32(u32(s)) / 2147483648.0);
                }
                audio.samples[size_t(i)] = v;
            }
            return audio;
        }
        // Chunks start at even offsets and the padding byte is not part of the size: a 5-byte
        // chunk advances by 6.
        pos = body + qsizetype(size) + qsizetype(size & 1);
    }
    fail(error, QStringLiteral("no data chunk"));
    return std::nullopt;
}

QByteArray wavBytes16(int sampleRate, int channels, const std::vector<std::int16_t> &samples)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, hence 44 - 8 = 36 plus the data.
    put32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, quint16(channels));
    put32(out, quint32(sampleRate));
    put32(out, quint32(sampleRate * channels * 2));
    put16(out, quint16(channels * 2));
    put16(out, 16);
    out.append("data");
    put32(out, dataBytes);
    const qsizetype start = out.size();
    out.resize(start + qsizetype(dataBytes));
    char *p = out.data() + start;
    for (std::int16_t s : samples) {
        *p++ = char(quint16(s) & 0xff);
        *p++ = char(quint16(s) >> 8);
    }
    return out;
}

// The member order in the class matters: m_path is initialised before m_file, whose name is built
// from it.
WavWriter16::WavWriter16(QString path)
    : m_path(std::move(path))
    , m_file(m_path + QStringLiteral(".part"))
{}

// A file still open here did not get through finish(), so its partial output is deleted.
WavWriter16::~WavWriter16()
{
    if (m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

// Keeps the first reason, so a later failure caused by it does not hide it. The constant false
// lets callers return the result directly.
bool WavWriter16::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

bool WavWriter16::open(int sampleRate, int channels)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(m_file.errorString());
    // The sizes are set by finish(); until then the header says "empty".
    const QByteArray head = wavBytes16(sampleRate, channels, {});
    return m_file.write(head) == head.size() || fail(m_file.errorString());
}

bool WavWriter16::write(const std::vector<std::int16_t> &samples)
{
    QByteArray bytes(qsizetype(samples.size()) * 2, Qt::Uninitialized);
    char *p = bytes.data();
    for (std::int16_t s : samples) {
        *p++ = char(quint16(s) & 0xff);
        *p++ = char(quint16(s) >> 8);
    }
    m_dataBytes += bytes.size();
    // The RIFF size field holds 36 + m_dataBytes in 32 bits. The total is checked before writing,
    // so the block that would exceed it is not written.
    if (m_dataBytes > 0xFFFFFFFFLL - 36)
        return fail(QStringLiteral("the stem is too long for a WAV file"));
    return m_file.write(bytes) == bytes.size() || fail(m_file.errorString());
}

bool WavWriter16::finish()
{
    QByteArray sizes;
    put32(sizes, quint32(36 + m_dataBytes));
    QByteArray data;
    put32(data, quint32(m_dataBytes));
    // Offsets 4 and 40 are the RIFF and data sizes in the 44-byte header; 1000 data bytes store
    // 1036 and 1000. Flushing brings out buffered write errors before the rename.
    if (!m_file.seek(4) || m_file.write(sizes) != 4 || !m_file.seek(40) || m_file.write(data) != 4
        || !m_file.flush())
        return fail(m_file.errorString());
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return fail(m_file.errorString());
    // QFile::rename() does not overwrite, so an existing target has to go first. This happens only
    // after the new file has been completely written and closed.
    QFile::remove(m_path);
    if (!QFile::rename(m_file.fileName(), m_path)) {
        m_file.remove();
        return fail(QStringLiteral("cannot rename the stem"));
    }
    return true;
}
