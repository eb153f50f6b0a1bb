#pragma once

// What the audio benchmarks measure against: the least any player must do before its first
// sample is heard (the first 64 KiB of the address through the project's HTTP client, its first
// packet decoded, one output period), and the 192 kbit/s test tracks they play.

#include "await_task.h"
#include "player_support.h"

#include "core/audio/audio_output.h"
#include "core/platform/guarded_http_client.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <vector>

namespace audio_floor {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A sine of `hz` for `seconds`, 192 kbit/s MP3, made by the ffmpeg beside the program.
inline bool makeMp3(const QString &path, int seconds, int hz) {
    QProcess ffmpeg;
    ffmpeg.start(QDir(binDir()).filePath(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(hz).arg(seconds),
                  QStringLiteral("-b:a"), QStringLiteral("192k"), path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Decodes the first packet of a file: the least a player must do before it has a sample.
inline void decodeFirstPacket(const QString &path) {
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return;
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream >= 0 && codec) {
        AVCodecContext *decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
        avcodec_open2(decoder, codec, nullptr);
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        while (av_read_frame(format, packet) >= 0) {
            const bool ours = packet->stream_index == stream;
            if (ours)
                avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            if (ours && avcodec_receive_frame(decoder, frame) >= 0)
                break;
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
    avformat_close_input(&format);
}

// The floor: 64 KiB of the address through the project's client, its first packet decoded,
// one output period. `scratch` is a file the head is written to.
inline double floorMs(const QUrl &url, const QString &scratch) {
    QElapsedTimer clock;
    clock.start();
    GuardedHttpClient client;
    QByteArray head;
    {
        auto response =
            awaitTask(client.send(HttpRequest{"GET", url, {{"Range", "bytes=0-65535"}}}));
        while (head.size() < 65536) {
            auto chunk = awaitTask(response.readChunk());
            if (!chunk)
                break;
            head += *chunk;
        }
    }
    QFile file(scratch);
    file.open(QIODevice::WriteOnly);
    file.write(head.left(65536));
    file.close();
    decodeFirstPacket(scratch);
    const double periodMs =
        1000.0 * AudioOutput::instance().periodFrames() / AudioOutput::instance().sampleRate();
    return double(clock.nsecsElapsed()) / 1e6 + periodMs;
}

} // namespace audio_floor
