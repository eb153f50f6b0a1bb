/*
 * Decodes one audio file, which may still be arriving, into stereo float frames at the output's
 * rate on a thread of its own. FileIo supplies bytes to the Demuxer, decodeSome() turns packets
 * into frames, convert() resamples and trims them into m_pending, and pushPending() moves them to
 * the source's fifo. run() drives all this after open() succeeds, and follows the deck's seek
 * generation. Results reach the other threads through atomics in the source, where a release store
 * comes after the plain or relaxed values it publishes. countFrames() reads a file separately,
 * through its own descriptor, to measure its length.
 */
#include "core/audio/audio_source_decoder.h"

#include "core/audio/audio_core_error.h"
#include "core/audio/deck_engine.h"
#include "core/audio/growing_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Bounds how long a blocked read goes without looking at the quit flag: quit() bumps decoderWake,
// which does not wake a thread waiting on the growing file.
constexpr std::chrono::milliseconds kWaitSlice{50};
// While its file is still arriving, a decoder with nothing to do looks this often whether the
// file is complete (its exact length is counted then).
constexpr std::chrono::milliseconds kIdleWait{100};

QString avErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// The file as FFmpeg reads it: positioned reads on one descriptor, waiting for bytes that a
// download has not written yet. Two readers (playback and the length count) share the
// descriptor, each with its own position.
struct FileIo {
    // Borrowed: Codec or countFrames() closes it, never this struct.
    int fd = -1;
    std::int64_t position = 0;
    // Null for a file that is complete from the start; read() then neither waits nor checks for
    // cancellation.
    GrowingFile *growing = nullptr;
    const std::atomic<bool> *quit = nullptr;
    std::atomic<bool> *waiting = nullptr;
    // The download's own error text, kept here because the AVERROR(EIO) returned to FFmpeg cannot
    // carry it. open() and decodeSome() look here to tell a broken download from bad data.
    QString failure;

    bool complete() const { return !growing || growing->isFinished(); }

    // Blocks until at least one byte lies past the position, the file is finished, or reading must
    // stop. AVERROR_EXIT means quit or cancelled, and callers end without reporting an error.
    static int read(void *opaque, std::uint8_t *buffer, int size) {
        auto *io = static_cast<FileIo *>(opaque);
        if (io->growing) {
            for (;;) {
                if ((io->quit && io->quit->load(std::memory_order_acquire)) ||
                    io->growing->isCancelled())
                    return AVERROR_EXIT;
                if (const auto failure = io->growing->failure()) {
                    io->failure = *failure;
                    return AVERROR(EIO);
                }
                const qint64 available = io->growing->available();
                if (available > io->position) {
                    // Keeps the read within the bytes reported as written. With position 1000,
                    // 1500 available and 32768 wanted, it asks for 500 and returns a short read
                    // instead of waiting for a full buffer.
                    if (!io->growing->isFinished())
                        size = int(std::min<qint64>(size, available - io->position));
                    break;
                }
                // Finished with nothing past the position: pread below then returns 0, which
                // becomes the end of file.
                if (io->growing->isFinished())
                    break;
                if (io->waiting)
                    io->waiting->store(true, std::memory_order_release);
                // Waits for a single byte beyond the position, so whatever arrives first is handed
                // on.
                io->growing->waitFor(io->position + 1, kWaitSlice);
            }
            if (io->waiting)
                io->waiting->store(false, std::memory_order_release);
        }
        const ssize_t n = ::pread(io->fd, buffer, size_t(size), io->position);
        if (n < 0)
            return AVERROR(errno);
        // FFmpeg expects AVERROR_EOF at the end of the data, not a count of zero.
        if (n == 0)
            return AVERROR_EOF;
        io->position += n;
        return int(n);
    }

    // Only moves the position and reads nothing; a position beyond what has arrived makes the next
    // read() wait.
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence) {
        auto *io = static_cast<FileIo *>(opaque);
        const auto size = [io]() -> std::int64_t {
            struct stat info {};
            if (::fstat(io->fd, &info) != 0)
                return -1;
            return info.st_size;
        };
        // While the file grows its end is unknown; saying so keeps the demuxers from reading
        // ahead to the end (a tag at the end of an MP3) and waiting for the whole download.
        if (whence & AVSEEK_SIZE)
            return io->complete() ? size() : AVERROR(ENOSYS);
        // AVSEEK_FORCE is a flag bit that may come along with the origin; left in, it would match
        // none of the cases.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            io->position = offset;
            break;
        case SEEK_CUR:
            io->position += offset;
            break;
        case SEEK_END:
            if (!io->complete())
                return AVERROR(ENOSYS);
            io->position = size() + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        return io->position;
    }
};

// FFmpeg's demuxer over a FileIo; frees everything it made.
struct Demuxer {
    AVFormatContext *format = nullptr;
    // Held apart from the format context, because avformat_close_input leaves a caller's own
    // AVIOContext alone.
    AVIOContext *io = nullptr;
    FileIo file;

    // The format goes first, since it still points at io. The buffer is freed through io->buffer,
    // not through the pointer allocated in open(), because FFmpeg may have replaced it with
    // another one.
    ~Demuxer() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Gives FFmpeg the address of the file member, so the Demuxer must stay where it is from here
    // on, and the file's fields must be set beforehand. After a failure avformat_open_input has
    // freed the format and nulled the pointer, which the destructor copes with.
    int open() {
        auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIoBufferSize));
        io = avio_alloc_context(buffer, kIoBufferSize, 0, &file, &FileIo::read, nullptr,
                                &FileIo::seek);
        // While the file grows, the demuxers must not look for trailing chunks or tags at its
        // end (a WAV's LIST after the data, an MP3's ID3v1): that would wait for the whole
        // download. Seeking is allowed again once the header has been read.
        if (!file.complete())
            io->seekable = 0;
        format = avformat_alloc_context();
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        return avformat_open_input(&format, nullptr, nullptr, nullptr);
    }
};

} // namespace

// Everything FFmpeg needs for one run of the decoder thread: made in open(), freed when run()
// ends.
struct AudioSourceDecoder::Codec {
    Demuxer demuxer;
    // The owned descriptor; demuxer.file.fd is a copy of the same number.
    int fd = -1;
    int stream = -1;
    AVCodecContext *decoder = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVRational timeBase{1, 1};
    // The stream's first timestamp, in timeBase units. It need not be zero, so seekTo() adds it
    // and convert() subtracts it to keep frame 0 at the start of the track.
    std::int64_t startPts = 0;
    int inputRate = 0;

    ~Codec() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        if (fd >= 0)
            ::close(fd);
    }
};

// Keeps references to the source and the deck, so both must outlive the decoder thread.
AudioSourceDecoder::AudioSourceDecoder(SourceEngine &source, DeckEngine &deck, QString path,
                                       std::shared_ptr<GrowingFile> growing, int sampleRate)
    : m_source(source)
    , m_deck(deck)
    , m_path(std::move(path))
    , m_growing(std::move(growing))
    , m_sampleRate(sampleRate) {
    m_converted.reserve(8192);
    m_pending.reserve(16384);
}

// Destroying a std::thread that is still joinable terminates the process, hence the join; the quit
// before it lets run() leave its loop.
AudioSourceDecoder::~AudioSourceDecoder() {
    quit();
    join();
}

void AudioSourceDecoder::start() {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "audio decoder");
        run();
    });
}

// The flag is set before the bump, so a thread woken by the bump finds it set.
void AudioSourceDecoder::quit() {
    m_quit.store(true, std::memory_order_release);
    m_source.decoderWake.bump();
}

// Does nothing if the thread was never started or has been joined already, so the destructor may
// follow an explicit join().
void AudioSourceDecoder::join() {
    if (m_thread.joinable())
        m_thread.join();
}

// Kind and text are written before the release store of the flag; a reader must see the flag set,
// with acquire, before it touches them.
void AudioSourceDecoder::fail(int kind, const QString &text) {
    m_source.errorKind = kind;
    m_source.errorText = text;
    m_source.failed.store(true, std::memory_order_release);
    m_deck.wakeMixer();
}

// Returns false in two ways: after fail() when something went wrong, and silently when the decoder
// quits or the download is cancelled. run() ends either way.
bool AudioSourceDecoder::open() {
    m_codec = std::make_unique<Codec>();
    Codec &c = *m_codec;
    const QByteArray nativePath = QFile::encodeName(m_path);
    if (m_growing) {
        // The download may not have created the file yet.
        while (!m_quit.load(std::memory_order_acquire) && m_growing->available() < 1 &&
               !m_growing->isFinished() && !m_growing->failure() && !m_growing->isCancelled()) {
            m_source.waitingForBytes.store(true, std::memory_order_release);
            m_growing->waitFor(1, kWaitSlice);
        }
        m_source.waitingForBytes.store(false, std::memory_order_release);
        if (m_quit.load(std::memory_order_acquire) || m_growing->isCancelled())
            return false;
        if (const auto failure = m_growing->failure()) {
            fail(int(AudioCoreError::Kind::unreadable), *failure);
            return false;
        }
    }
    // A download renames its file once complete; the descriptor opened under the first name
    // stays valid.
    c.fd = m_growing ? m_growing->openDescriptor() : -1;
    // Also the path for a growing file that gave no descriptor.
    if (c.fd < 0)
        c.fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (c.fd < 0) {
        fail(int(AudioCoreError::Kind::unreadable),
             QStringLiteral("Cannot open %1: %2").arg(m_path, QString::fromUtf8(strerror(errno))));
        return false;
    }
    c.demuxer.file.fd = c.fd;
    c.demuxer.file.growing = m_growing.get();
    c.demuxer.file.quit = &m_quit;
    c.demuxer.file.waiting = &m_source.waitingForBytes;
    int error = c.demuxer.open();
    if (error == AVERROR_EXIT)
        return false;
    if (error < 0) {
        // A failure text means the download broke while the header was being read; without one,
        // the bytes themselves were not recognised.
        if (!c.demuxer.file.failure.isEmpty())
            fail(int(AudioCoreError::Kind::unreadable), c.demuxer.file.failure);
        else
            fail(int(AudioCoreError::Kind::notAudio),
                 QStringLiteral("%1 is not audio: %2").arg(m_path, avErrorText(error)));
        return false;
    }
    const AVCodec *codec = nullptr;
    c.stream = av_find_best_stream(c.demuxer.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // A header that names rate and channels is enough; probing packets would wait for more of
    // a file still arriving.
    if (c.stream < 0 || c.demuxer.format->streams[c.stream]->codecpar->sample_rate <= 0 ||
        c.demuxer.format->streams[c.stream]->codecpar->ch_layout.nb_channels <= 0) {
        // Reads packets to learn what the header left out, so on a growing file this may block in
        // FileIo::read().
        error = avformat_find_stream_info(c.demuxer.format, nullptr);
        if (error == AVERROR_EXIT)
            return false;
        c.stream = av_find_best_stream(c.demuxer.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    }
    c.demuxer.io->seekable = AVIO_SEEKABLE_NORMAL;
    if (c.stream < 0 || !codec) {
        fail(int(AudioCoreError::Kind::notAudio),
             QStringLiteral("%1 holds no audio the decoders know").arg(m_path));
        return false;
    }
    AVStream *stream = c.demuxer.format->streams[c.stream];
    c.decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c.decoder, stream->codecpar);
    // Decodes on this thread alone, without FFmpeg starting workers.
    c.decoder->thread_count = 1;
    if ((error = avcodec_open2(c.decoder, codec, nullptr)) < 0) {
        fail(int(AudioCoreError::Kind::notAudio),
             QStringLiteral("%1: the decoder refused it: %2").arg(m_path, avErrorText(error)));
        return false;
    }
    c.timeBase = stream->time_base;
    c.startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    c.inputRate = c.decoder->sample_rate;
    // The resampler needs a real layout. When the decoder knows only a channel count, the default
    // for that count is used, such as stereo for 2; a count of 0 is treated as mono.
    AVChannelLayout inputLayout{};
    if (c.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        c.decoder->ch_layout.nb_channels == 0)
        av_channel_layout_default(&inputLayout, std::max(1, c.decoder->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inputLayout, &c.decoder->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // One converter does three jobs: any layout to stereo, any sample format to interleaved float,
    // and the file's rate to the output's.
    error = swr_alloc_set_opts2(&c.resampler, &stereo, AV_SAMPLE_FMT_FLT, m_sampleRate,
                                &inputLayout, c.decoder->sample_fmt, c.inputRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (error < 0 || c.inputRate <= 0 || swr_init(c.resampler) < 0) {
        fail(int(AudioCoreError::Kind::notAudio),
             QStringLiteral("%1: cannot convert its samples").arg(m_path));
        return false;
    }
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();

    // A first length from the headers, in output frames: 441000 ticks of 1/44100 s become 480000
    // at 48000 Hz. The container's duration, in AV_TIME_BASE units, serves when the stream has
    // none. durationExact is not set here; scanDuration() does that.
    std::int64_t estimate = -1;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        estimate = av_rescale_q(stream->duration, stream->time_base, AVRational{1, m_sampleRate});
    else if (c.demuxer.format->duration != AV_NOPTS_VALUE && c.demuxer.format->duration > 0)
        estimate = av_rescale(c.demuxer.format->duration, m_sampleRate, AV_TIME_BASE);
    if (estimate > 0)
        m_source.durationFrames.store(estimate, std::memory_order_release);
    return true;
}

// Measures the length in frames at sampleRate by reading every packet without decoding it. Returns
// -1 when the file cannot be opened or neither measure holds. The FileIo here has no GrowingFile
// and so never waits: call it only on a complete file.
std::int64_t AudioSourceDecoder::countFrames(const QString &path, int sampleRate) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::int64_t frames = -1;
    {
        // Scoped so that the demuxer is gone before the descriptor is closed.
        Demuxer demuxer;
        demuxer.file.fd = fd;
        // The parsers that fill in packet durations start with the stream probe.
        if (demuxer.open() >= 0 && avformat_find_stream_info(demuxer.format, nullptr) >= 0) {
            const int stream =
                av_find_best_stream(demuxer.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (stream >= 0) {
                const AVStream *s = demuxer.format->streams[stream];
                const int rate = s->codecpar->sample_rate;
                AVPacket *packet = av_packet_alloc();
                // Two measures: the sum of packet durations, and the span of their timestamps.
                // Some Ogg files carry packet durations that miss the block-size overlaps (a
                // 5:18 track summed to 5:09) while their granule timestamps are exact, so the
                // span wins whenever every packet has a timestamp.
                std::int64_t total = 0;
                // Samples the decoder would discard, such as encoder delay and padding, counted at
                // the file's own rate.
                std::int64_t skipped = 0;
                std::int64_t firstPts = AV_NOPTS_VALUE;
                std::int64_t endPts = AV_NOPTS_VALUE;
                // Each measure holds until one packet lacks what it needs; once both are lost,
                // reading on is pointless and the loop stops.
                bool summed = rate > 0;
                bool spanned = rate > 0;
                while ((summed || spanned) && av_read_frame(demuxer.format, packet) >= 0) {
                    if (packet->stream_index == stream) {
                        if (packet->duration <= 0)
                            summed = false;
                        total += packet->duration;
                        if (packet->pts == AV_NOPTS_VALUE) {
                            spanned = false;
                        } else {
                            if (firstPts == AV_NOPTS_VALUE)
                                firstPts = packet->pts;
                            const std::int64_t end =
                                packet->pts + std::max<std::int64_t>(packet->duration, 0);
                            // The largest end, not the last one, in case a packet ends before an
                            // earlier one does.
                            endPts = endPts == AV_NOPTS_VALUE ? end : std::max(endPts, end);
                        }
                        // The side data begins with two little-endian 32-bit counts: samples to
                        // skip at the start of the packet and samples to discard at its end.
                        size_t size = 0;
                        if (const std::uint8_t *skip =
                                av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                            skip && size >= 8)
                            skipped +=
                                std::int64_t(AV_RL32(skip)) + std::int64_t(AV_RL32(skip + 4));
                    }
                    av_packet_unref(packet);
                }
                av_packet_free(&packet);
                std::int64_t length = -1;
                if (spanned && endPts != AV_NOPTS_VALUE && endPts > firstPts)
                    length = endPts - firstPts;
                else if (summed && total > 0)
                    length = total;
                if (length > 0) {
                    // Skipped samples come off before the change of rate, because they are counted
                    // at the file's rate. At 44100 Hz, 13230000 samples less 1105 leave 13228895,
                    // which is 14398797 frames at 48000 Hz.
                    const std::int64_t samples =
                        av_rescale_q(length, s->time_base, AVRational{1, rate}) - skipped;
                    frames = av_rescale(samples, sampleRate, rate);
                }
            }
        }
    }
    ::close(fd);
    return frames;
}

bool AudioSourceDecoder::fileComplete() const {
    return !m_growing || m_growing->isFinished();
}

void AudioSourceDecoder::scanDuration() {
    // Set before the count, so a file that cannot be measured is not read again on every pass; its
    // estimate then stays.
    m_durationScanned = true;
    // The open descriptor survives the download's rename of its part file.
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(m_codec->fd);
    const std::int64_t frames = countFrames(path, m_sampleRate);
    if (frames > 0) {
        // The length is stored before the exact flag, so a reader that sees the flag with acquire
        // also gets the counted length.
        m_source.durationFrames.store(frames, std::memory_order_release);
        m_source.durationExact.store(true, std::memory_order_release);
    }
}

// Each pass does one thing: follow a seek, count the length, wait, or decode a little. Seeks come
// first, so nothing more is decoded for a position the deck has left.
void AudioSourceDecoder::run() {
    if (!open()) {
        m_codec.reset();
        return;
    }
    m_source.opened.store(true, std::memory_order_release);
    while (!m_quit.load(std::memory_order_acquire)) {
        // Read before any of the checks below and handed to wait() as the state they were made
        // against. Read later, a bump arriving between a check and the wait could be missed.
        const std::uint32_t wake = m_source.decoderWake.value();
        const std::uint32_t generation = m_deck.seekGeneration();
        // If another seek lands while this one is carried out, the generation differs again on the
        // next pass and the seek is repeated.
        if (generation != m_generation) {
            const std::int64_t target = m_deck.seekTarget();
            seekTo(target);
            m_generation = generation;
            // Maps fifo counts to track frames. Older frames still in the fifo are not removed
            // here, but lie below generationStart. With a start of 96000 and a target of 480000,
            // fifo frame 96100 is track frame 480100. Both values are stored before the release of
            // producedSeekGeneration, which publishes them.
            m_source.generationStart.store(std::int64_t(m_source.fifo.writtenCount()),
                                           std::memory_order_relaxed);
            m_source.generationTarget.store(target, std::memory_order_relaxed);
            m_source.producedSeekGeneration.store(generation, std::memory_order_release);
            m_deck.wakeMixer();
            continue;
        }
        // Pushing comes before decoding, so m_pending is empty whenever decodeSome() runs and
        // cannot pile up while the mixer is slow.
        const bool fifoFull = !pushPending();
        if (fifoFull || m_inputEnded) {
            // The end is published only once all pending frames are in the fifo; otherwise
            // endWriteCount would fall short of the last ones.
            if (!fifoFull)
                publishEnd();
            // Counting the length reads the whole file: done once the first frames wait in the
            // fifo, never before them.
            if (!m_durationScanned && fileComplete()) {
                // Starts the pass over, because the count may have taken long and the wake value
                // and generation read above may be stale.
                scanDuration();
                continue;
            }
            // Seeks, quitting and the mixer freeing room all bump; only a file still arriving
            // needs a look now and then, for its end.
            m_source.decoderWake.wait(wake, m_durationScanned ? std::chrono::milliseconds{}
                                                              : kIdleWait);
            continue;
        }
        decodeSome();
    }
    m_codec.reset();
}

// Returns true once nothing is left to write. With 3000 frames pending and room for 1000, the
// offset becomes 1000 and the result is false; the next call carries on from there.
bool AudioSourceDecoder::pushPending() {
    if (m_pendingOffset < m_pending.size()) {
        const std::size_t wrote = m_source.fifo.write(m_pending.data() + m_pendingOffset,
                                                      m_pending.size() - m_pendingOffset);
        m_pendingOffset += wrote;
        // A deck waiting for frames (starting, or stalled) mixes them now, not at the output's
        // next pull.
        if (wrote > 0 && m_deck.starved.load(std::memory_order_relaxed))
            m_deck.wakeMixer();
        if (m_pendingOffset < m_pending.size())
            return false;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    return true;
}

// Tells the mixer at which fifo count the track ends. The generation stored with it ties that end
// to the current seek, so an end from before a seek can be told apart. Published once, until
// seekTo() clears the flag.
void AudioSourceDecoder::publishEnd() {
    if (m_endPublished)
        return;
    m_endPublished = true;
    m_source.endWriteCount.store(std::int64_t(m_source.fifo.writtenCount()),
                                 std::memory_order_relaxed);
    m_source.endGeneration.store(m_generation, std::memory_order_release);
    m_deck.wakeMixer();
}

// Takes a frame at the output's rate. The file position lands at or before it, and convert() drops
// what precedes the exact frame.
void AudioSourceDecoder::seekTo(std::int64_t frame) {
    Codec &c = *m_codec;
    // Frames from the old position must not reach the fifo after run() records the new
    // generationStart.
    m_pending.clear();
    m_pendingOffset = 0;
    m_inputEnded = false;
    m_endPublished = false;
    m_dropUntil = frame;
    // Negative means unknown: the first frame decoded after the seek sets it.
    m_outPosition = -1;
    // Start a little early: a decoder that has just been flushed needs a few packets to warm up.
    const std::int64_t inputSamples = av_rescale(frame, c.inputRate, m_sampleRate);
    // A tenth of a second. For frame 480000 at 48000 Hz in a 44100 Hz file, 441000 input samples
    // less 4410 give 436590, or 9.9 s; near the start the result is held at 0.
    const std::int64_t preroll = frame > 0 ? c.inputRate / 10 : 0;
    const std::int64_t ts =
        c.startPts + av_rescale_q(std::max<std::int64_t>(0, inputSamples - preroll),
                                  AVRational{1, c.inputRate}, c.timeBase);
    // The upper limit equals the wanted timestamp, so the demuxer may land before it but not
    // after; frames after it could not be recovered by dropping.
    if (avformat_seek_file(c.demuxer.format, c.stream, INT64_MIN, ts, ts, 0) < 0)
        av_seek_frame(c.demuxer.format, c.stream, ts, AVSEEK_FLAG_BACKWARD);
    // Also needed after the track's end: a drained decoder takes no new packets until it is
    // flushed.
    avcodec_flush_buffers(c.decoder);
    // Closing and initialising again discards samples held from the old position, keeping the
    // settings made in open().
    swr_close(c.resampler);
    swr_init(c.resampler);
}

// Handles one packet, or the end of the input. Whatever comes out is appended to m_pending for the
// next pushPending().
void AudioSourceDecoder::decodeSome() {
    Codec &c = *m_codec;
    const int error = av_read_frame(c.demuxer.format, c.packet);
    if (error == AVERROR_EXIT)
        return;
    if (error < 0) {
        if (!c.demuxer.file.failure.isEmpty()) {
            fail(int(AudioCoreError::Kind::unreadable), c.demuxer.file.failure);
            // Ends run() from within: after a failed download there is nothing more to decode, and
            // no end is published.
            m_quit.store(true, std::memory_order_release);
            return;
        }
        // The end (or a read error, which ends the track the same way): drain the decoder.
        avcodec_send_packet(c.decoder, nullptr);
        while (avcodec_receive_frame(c.decoder, c.frame) >= 0) {
            convert(c.frame);
            av_frame_unref(c.frame);
        }
        flushResampler();
        m_inputEnded = true;
        return;
    }
    // Packets of other streams, such as cover art, and packets the decoder rejects are passed
    // over; playback goes on with the next one.
    if (c.packet->stream_index == c.stream && avcodec_send_packet(c.decoder, c.packet) >= 0) {
        while (avcodec_receive_frame(c.decoder, c.frame) >= 0) {
            convert(c.frame);
            av_frame_unref(c.frame);
        }
    }
    av_packet_unref(c.packet);
}

void AudioSourceDecoder::convert(const void *decoded) {
    Codec &c = *m_codec;
    const auto *frame = static_cast<const AVFrame *>(decoded);
    // Only the first frame after a seek is placed by its timestamp; later ones follow by counting
    // output. A timestamp 436590 samples in at 44100 Hz gives position 475200 at 48000 Hz.
    if (m_outPosition < 0) {
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const std::int64_t samples =
                av_rescale_q(pts - c.startPts, c.timeBase, AVRational{1, c.inputRate});
            m_outPosition = av_rescale(samples, m_sampleRate, c.inputRate);
        } else {
            // Without a timestamp the seek is taken to have landed on the target, so nothing is
            // dropped.
            m_outPosition = m_dropUntil;
        }
    }
    // An upper bound that includes samples the resampler still holds; the real count is what
    // swr_convert returns.
    const int capacity = swr_get_out_samples(c.resampler, frame->nb_samples);
    if (capacity <= 0)
        return;
    m_converted.resize(std::size_t(capacity));
    auto *out = reinterpret_cast<std::uint8_t *>(m_converted.data());
    const int got =
        swr_convert(c.resampler, &out, capacity,
                    const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples);
    if (got <= 0)
        return;
    // Cuts the preroll. With a target of 480000 and a position of 475200, 4800 frames must go: a
    // block of 1024 is dropped whole, and the block that crosses the target loses only its first
    // part. Past the target the clamp gives 0.
    const std::int64_t drop = std::clamp<std::int64_t>(m_dropUntil - m_outPosition, 0, got);
    m_pending.insert(m_pending.end(), m_converted.begin() + drop, m_converted.begin() + got);
    // Advances by dropped frames too, since it tracks the place in the track and not the amount
    // kept.
    m_outPosition += got;
}

// Draws out the tail the resampler holds back for its filter, by converting with no input. Called
// once the decoder is drained; without it the track would lose its last few frames.
void AudioSourceDecoder::flushResampler() {
    Codec &c = *m_codec;
    const int capacity = swr_get_out_samples(c.resampler, 0);
    if (capacity <= 0)
        return;
    m_converted.resize(std::size_t(capacity));
    auto *out = reinterpret_cast<std::uint8_t *>(m_converted.data());
    const int got = swr_convert(c.resampler, &out, capacity, nullptr, 0);
    // A negative position means no frame was decoded since the seek, so there is no place in the
    // track to trim against.
    if (got <= 0 || m_outPosition < 0)
        return;
    // Trimmed as in convert(), because a seek close to the end may have its target inside this
    // tail.
    const std::int64_t drop = std::clamp<std::int64_t>(m_dropUntil - m_outPosition, 0, got);
    m_pending.insert(m_pending.end(), m_converted.begin() + drop, m_converted.begin() + got);
    m_outPosition += got;
}
