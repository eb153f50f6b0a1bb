/*
 * Decodes an audio file once and derives its format figures, its waveform bars and, on request,
 * its tempo. Packets go from the demuxer to the decoder, frames from there to the resampler, and
 * the mono samples gather in one buffer that the bar and tempo calculations read after decoding
 * has ended. The cached variant puts a lookup by content hash in front and falls back to a plain
 * analysis when the cache cannot serve. Calls share no changing state in memory, since each builds
 * its own FFmpeg objects.
 */
#include "audio_analysis.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Peaks and tempo are read from a mono copy at this rate: enough for both, and cheap.
constexpr int kAnalysisRate = 8000;
// Bumped whenever what an analysis holds or how it is made changes, so older results
// in a cache are made again.
constexpr int kAnalysisVersion = 1;

// FFmpeg's free functions take the address of a pointer and null it; each deleter passes the
// address of its own parameter.
struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct ResamplerCloser {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
struct PacketCloser {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

QString averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

QJsonObject toJson(const AudioAnalysis &a) {
    QJsonArray peaks;
    for (int p : a.peaks)
        peaks.append(p);
    return QJsonObject{{QStringLiteral("version"), kAnalysisVersion},
                       {QStringLiteral("duration_ms"), a.durationMs},
                       {QStringLiteral("sample_rate"), a.sampleRate},
                       {QStringLiteral("channels"), a.channels},
                       {QStringLiteral("bitdepth"), a.bitdepth},
                       {QStringLiteral("bit_rate"), a.bitRate},
                       {QStringLiteral("peaks"), peaks},
                       {QStringLiteral("bpm"), a.bpm}};
}

// A damaged entry parses to an empty object, whose version reads as 0 and fails the first test.
// The keys must match those of toJson, because a missing one reads as 0 or an empty list, not as
// an error.
std::optional<AudioAnalysis> fromJson(const QJsonObject &o) {
    if (o.value(QStringLiteral("version")).toInt() != kAnalysisVersion)
        return std::nullopt;
    AudioAnalysis a;
    a.durationMs = o.value(QStringLiteral("duration_ms")).toInteger();
    a.sampleRate = o.value(QStringLiteral("sample_rate")).toInt();
    a.channels = o.value(QStringLiteral("channels")).toInt();
    a.bitdepth = o.value(QStringLiteral("bitdepth")).toInt();
    a.bitRate = o.value(QStringLiteral("bit_rate")).toInteger();
    for (const QJsonValue &p : o.value(QStringLiteral("peaks")).toArray())
        a.peaks.append(p.toInt());
    a.bpm = o.value(QStringLiteral("bpm")).toDouble();
    if (a.durationMs <= 0 || a.sampleRate <= 0 || a.channels <= 0 || a.peaks.isEmpty())
        return std::nullopt;
    return a;
}

} // namespace

// Takes the largest magnitude in each of `bars` slices and scales the loudest to 100. With 10
// samples and 4 bars the slices are 0-1, 2-4, 5-6 and 7-9, so they meet without gaps.
QList<int> peaksOf(const qint16 *samples, qsizetype count, int bars) {
    if (count == 0)
        return QList<int>(bars, 0);
    QList<int> maxima(bars, 0);
    // Starts at 1 so that silence does not divide by zero.
    int loudest = 1;
    for (int b = 0; b < bars; ++b) {
        const qsizetype from = count * b / bars;
        // With fewer samples than bars a slice would be empty; it then reads one sample all the
        // same, so 2 samples over 4 bars are read as 0, 0, 1, 1.
        const qsizetype to = std::max(from + 1, count * (b + 1) / bars);
        int m = 0;
        for (qsizetype i = from; i < to && i < count; ++i)
            m = std::max(m, std::abs(int(samples[i])));
        maxima[b] = m;
        loudest = std::max(loudest, m);
    }
    for (int &m : maxima)
        m = int(std::lround(100.0 * m / loudest));
    return maxima;
}

// Builds a curve of energy rises and compares it with itself shifted by each candidate beat
// length. Less than four seconds of audio gives 0.
double estimateTempo(const QList<float> &samples, int rate) {
    // Onset strength: the rise of the energy from one short window to the next.
    constexpr int kWindow = 256;
    constexpr int kHop = 128;
    if (rate <= 0 || samples.size() < qsizetype(rate) * 4)
        return 0;
    // Keeps the last window inside the samples: 32000 samples give 248 frames, the last covering
    // 31616 to 31871.
    const qsizetype frames = (samples.size() - kWindow) / kHop;
    std::vector<double> energy(size_t(frames), 0.0);
    for (qsizetype f = 0; f < frames; ++f) {
        double e = 0;
        for (int i = 0; i < kWindow; ++i) {
            const double s = samples[f * kHop + i];
            e += s * s;
        }
        energy[size_t(f)] = std::log1p(1000.0 * e / kWindow);
    }
    std::vector<double> onset(size_t(frames), 0.0);
    double mean = 0;
    for (size_t f = 1; f < energy.size(); ++f) {
        onset[f] = std::max(0.0, energy[f] - energy[f - 1]);
        mean += onset[f];
    }
    // With the mean taken away, onsets that do not line up pull a lag's sum down; otherwise no lag
    // could score below zero, beat or not.
    mean /= double(std::max<size_t>(1, onset.size()));
    for (double &o : onset)
        o -= mean;
    // The beat period is the lag at which the onsets repeat best, between 60 and 200 beats a
    // minute, leaning towards the tempi music is most often written in.
    const double framesPerSecond = double(rate) / kHop;
    // At 8000 Hz there are 62.5 frames a second, so the lags run from 18 to 63.
    const int minLag = int(std::floor(framesPerSecond * 60.0 / 200.0));
    const int maxLag = int(std::ceil(framesPerSecond * 60.0 / 60.0));
    // Two of the longest periods must fit, which also keeps the divisor of each score positive.
    if (qsizetype(maxLag) * 2 >= frames)
        return 0;
    std::vector<double> score(size_t(maxLag + 2), 0.0);
    double best = 0;
    int bestLag = 0;
    // The lags at both ends, minLag and maxLag + 1, are scored only as neighbours for the parabola
    // below.
    for (int lag = minLag; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (size_t f = size_t(lag); f < onset.size(); ++f)
            sum += onset[f] * onset[f - size_t(lag)];
        // Averaged over the pairs compared, since a longer lag has fewer of them.
        score[size_t(lag)] = sum / double(onset.size() - size_t(lag));
    }
    for (int lag = minLag + 1; lag <= maxLag; ++lag) {
        const double bpm = 60.0 * framesPerSecond / lag;
        // A bell curve over octaves centred on 120: a tempo of 120 weighs 1, 200 about 0.76 and 60
        // about 0.61.
        const double prior = std::exp(-0.5 * std::pow(std::log2(bpm / 120.0), 2));
        const double weighted = score[size_t(lag)] * prior;
        if (weighted > best) {
            best = weighted;
            bestLag = lag;
        }
    }
    if (bestLag == 0 || best <= 0)
        return 0;
    // A parabola through the peak and its neighbours places it between whole lags.
    const double a = score[size_t(bestLag - 1)], b = score[size_t(bestLag)],
                 c = score[size_t(bestLag + 1)];
    // Negative only where the three scores bend downwards, as at a peak; otherwise the whole lag
    // stands. Scores of 2, 4 and 3 around lag 31 shift it by about 0.17, giving 120.3 instead of
    // 121.0 at 62.5 frames a second.
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0;
    return 60.0 * framesPerSecond / (bestLag + shift);
}

std::optional<AudioAnalysis> analyseAudio(const QString &path, bool withTempo, QString *error) {
    const auto fail = [error](const QString &text) -> std::optional<AudioAnalysis> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    AVFormatContext *rawFormat = nullptr;
    if (const int e =
            avformat_open_input(&rawFormat, QFile::encodeName(path).constData(), nullptr, nullptr);
        e < 0)
        return fail(QStringLiteral("%1 cannot be read: %2").arg(path, averror(e)));
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (const int e = avformat_find_stream_info(format.get(), nullptr); e < 0)
        return fail(QStringLiteral("%1: %2").arg(path, averror(e)));
    const AVCodec *codec = nullptr;
    const int streamIndex =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        return fail(QStringLiteral("%1 holds no audio stream").arg(path));
    const AVStream *stream = format->streams[streamIndex];
    const AVCodecParameters *par = stream->codecpar;

    AudioAnalysis a;
    // The container counts in microseconds, so 1234567 gives 1235 ms. An unknown duration is
    // negative, becomes 0 here and is turned down below.
    a.durationMs = format->duration > 0 ? std::llround(double(format->duration) / 1000.0) : 0;
    a.sampleRate = par->sample_rate;
    a.channels = par->ch_layout.nb_channels;
    const int bitsPerSample = av_get_bits_per_sample(par->codec_id);
    // Lossy streams carry no bit depth; they are decoded to 16-bit by convention.
    a.bitdepth = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample
                 : bitsPerSample > 0          ? bitsPerSample
                                              : 16;
    a.bitRate = par->bit_rate > 0 ? par->bit_rate : format->bit_rate;
    if (a.durationMs <= 0 || a.sampleRate <= 0 || a.channels <= 0)
        return fail(QStringLiteral("%1: no usable duration or format").arg(path));

    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("%1: the audio cannot be decoded").arg(path));
    // Stays a raw pointer until both calls succeed, because swr_init can fail with the context
    // already allocated.
    SwrContext *rawResampler = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_S16, kAnalysisRate,
                            &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(rawResampler) < 0) {
        swr_free(&rawResampler);
        return fail(QStringLiteral("%1: the audio cannot be resampled").arg(path));
    }
    std::unique_ptr<SwrContext, ResamplerCloser> resampler(rawResampler);
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());

    QList<qint16> pcm;
    pcm.reserve(qsizetype(a.durationMs) * kAnalysisRate / 1000 + kAnalysisRate);
    // Appends one frame or, given null, what the resampler still holds. The room is an upper
    // bound, so the list grows to it first and is then cut to what was written.
    const auto convert = [&](const AVFrame *f) {
        const int room = swr_get_out_samples(resampler.get(), f ? f->nb_samples : 0);
        if (room <= 0)
            return;
        const qsizetype at = pcm.size();
        pcm.resize(at + room);
        auto *out = reinterpret_cast<uint8_t *>(pcm.data() + at);
        const int got = swr_convert(resampler.get(), &out, room,
                                    f ? const_cast<const uint8_t **>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        pcm.resize(at + std::max(0, got));
    };
    // One packet may yield no frame or several, and a decoder whose output is left unread stops
    // accepting packets.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex &&
            avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // The order matters: the null packet makes the decoder release its delayed frames, drain hands
    // them to the resampler, and only then is the resampler's own tail flushed.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr);

    // About ten bars a second keeps the scrolling waveform detailed without bloating answers.
    const int bars = int(std::clamp<qint64>(a.durationMs / 100, 50, 4000));
    // Three minutes give 1800 bars, five seconds or less 50, and 400 seconds or more 4000.
    a.peaks = peaksOf(pcm.constData(), pcm.size(), bars);
    if (withTempo) {
        QList<float> samples(pcm.size());
        for (qsizetype i = 0; i < pcm.size(); ++i)
            samples[i] = pcm[i] / 32768.0f;
        a.bpm = std::round(estimateTempo(samples, kAnalysisRate) * 10.0) / 10.0;
    }
    return a;
}

std::optional<AudioAnalysis> analyseAudioCached(const QString &path, bool withTempo,
                                                const QString &cacheDir, QString *error) {
    if (cacheDir.isEmpty())
        return analyseAudio(path, withTempo, error);
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return analyseAudio(path, withTempo, error);
    // The key is the content, not the path, so a renamed copy finds the same entry. The two
    // suffixes keep a result made without a tempo from answering a request for one.
    const QString entry = QDir(cacheDir).filePath(
        QString::fromLatin1(hash.result().toHex()) +
        (withTempo ? QStringLiteral(".tempo.json") : QStringLiteral(".json")));
    QFile cached(entry);
    if (cached.open(QIODevice::ReadOnly))
        if (const auto a = fromJson(QJsonDocument::fromJson(cached.readAll()).object()))
            return a;
    const std::optional<AudioAnalysis> a = analyseAudio(path, withTempo, error);
    // Failures are not stored, so a later call tries again. If the entry cannot be written, the
    // analysis is still returned.
    if (a && QDir().mkpath(cacheDir)) {
        // Written whole or not at all, so a seeding cut short leaves no half entry behind.
        QSaveFile out(entry);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(toJson(*a)).toJson(QJsonDocument::Compact));
            out.commit();
        }
    }
    return a;
}
