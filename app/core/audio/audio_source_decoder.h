#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/audio/frame_ring.h"

class DeckEngine;
class GrowingFile;
struct SourceEngine;

// Decodes one source on a thread of its own: FFmpeg reads the file through our own I/O (which
// waits for the bytes of a file still downloading), resamples to the output's float stereo and
// fills the source's fifo, following the deck's seeks sample by sample. A stall here stalls only
// this decoder; the mixer sees an empty fifo and holds the deck.
class AudioSourceDecoder {
public:
    AudioSourceDecoder(SourceEngine &source, DeckEngine &deck, QString path,
                       std::shared_ptr<GrowingFile> growing, int sampleRate);
    ~AudioSourceDecoder();
    AudioSourceDecoder(const AudioSourceDecoder &) = delete;
    AudioSourceDecoder &operator=(const AudioSourceDecoder &) = delete;

    void start();
    // Asks the thread to end; join() waits for it.
    void quit();
    void join();

    // The exact decoded length of a complete file in frames at `sampleRate`, by summing packet
    // durations (no decoding); -1 when the container does not say. Used by the thread once the
    // file is complete; public for the tests.
    static std::int64_t countFrames(const QString &path, int sampleRate);

private:
    struct Codec;
    void run();
    bool open();
    void fail(int kind, const QString &text);
    void seekTo(std::int64_t frame);
    void decodeSome();
    void convert(const void *frame);
    void flushResampler();
    bool pushPending();
    void publishEnd();
    bool fileComplete() const;
    void scanDuration();

    SourceEngine &m_source;
    DeckEngine &m_deck;
    const QString m_path;
    const std::shared_ptr<GrowingFile> m_growing;
    const int m_sampleRate;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::unique_ptr<Codec> m_codec;

    std::uint32_t m_generation = 0;
    std::int64_t m_dropUntil = 0;
    // Timeline frame of the next converted frame; -1 until a decoded frame tells.
    std::int64_t m_outPosition = -1;
    bool m_inputEnded = false;
    bool m_endPublished = false;
    bool m_durationScanned = false;
    std::vector<StereoFrame> m_pending;
    std::size_t m_pendingOffset = 0;
    std::vector<StereoFrame> m_converted;
};
