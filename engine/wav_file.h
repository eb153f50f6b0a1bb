#pragma once

// Audio as the engine handles it (interleaved floats in -1..1) and the RIFF/WAVE reading and
// writing around it: the decoder's float output in, 16-bit PCM stems out.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct PcmAudio
{
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, frames() * channels values

    std::int64_t frames() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
};

// Reads integer PCM (8/16/24/32-bit) or float (32/64-bit) WAV data. A data chunk whose size is
// unknown (0 or 0xFFFFFFFF, as written to a pipe) or too large runs to the end of the bytes.
// Returns nothing and sets `error` for anything else.
std::optional<PcmAudio> readWav(const QByteArray &bytes, QString *error = nullptr);

// Writes a canonical 16-bit PCM WAV file as its samples arrive, under a temporary name that
// takes the final one in finish(), which also sets the sizes in the header.
class WavWriter16
{
public:
    explicit WavWriter16(QString path);
    ~WavWriter16();
    WavWriter16(const WavWriter16 &) = delete;
    WavWriter16 &operator=(const WavWriter16 &) = delete;

    bool open(int sampleRate, int channels);
    bool write(const std::vector<std::int16_t> &samples);
    bool finish();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &reason);

    QString m_path;
    QFile m_file;
    std::int64_t m_dataBytes = 0;
    QString m_error;
};

// A canonical 44-byte-header 16-bit PCM WAV file.
QByteArray wavBytes16(int sampleRate, int channels, const std::vector<std::int16_t> &samples);

// The 16-bit sample nearest to a float sample, the same scale the decoder uses (x * 32768).
inline std::int16_t toInt16(float x)
{
    const float scaled = x * 32768.0f;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return std::int16_t(scaled >= 0 ? scaled + 0.5f : scaled - 0.5f);
}
