#pragma once

#include "core/audio/frame_ring.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A playback stream on the desktop's sound server (PulseAudio, or PipeWire speaking its
// protocol), run by the server library's own thread. Unlike a generic sink it can take back
// frames it queued that the device has not played yet: a write may start at any frame index
// at or after the one playing, and replaces what was queued from there. The output uses that
// to cut a track short or start the next one without waiting behind the queue.
//
// Frame indices count from the stream's start, the same count the played position uses.
class PulseStream {
public:
    struct Handlers {
        // The server wants `frames` more frames (stream thread).
        std::function<void(std::size_t frames)> request;
        // Someone called kick() (stream thread).
        std::function<void()> kicked;
        // The server dropped the stream or the connection (stream thread).
        std::function<void(const QString &reason)> failed;
    };

    // Null, with the reason in `why`, when no server answers or it refuses the stream.
    static std::unique_ptr<PulseStream> open(int sampleRate, int bufferMs, int requestMs,
                                             Handlers handlers, QString *why);
    ~PulseStream();

    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    // Stream thread only (inside a handler).
    // Writes at the current write index, or at `at` when given (then the write index moves
    // there first).
    void write(const StereoFrame *frames, std::size_t count, std::optional<std::int64_t> at = {});
    // The frame the device plays now, as the server's clock says (interpolated between its
    // timing reports); none before the server reported any.
    std::optional<std::int64_t> playingFrame() const;
    // Frames the device has taken from the queue but not played yet: a write into them is
    // never heard.
    std::int64_t deviceHeldFrames() const;
    // What the server wants written now.
    std::size_t writableFrames() const;
    void setCorked(bool corked);
    bool isCorked() const { return m_corked; }

    // Any thread, lock-free: runs the `kicked` handler on the stream thread soon.
    void kick();

private:
    PulseStream() = default;
    void failOnce(const QString &reason);
    struct Native;
    std::unique_ptr<Native> n;
    Handlers m_handlers;
    int m_rate = 48000;
    bool m_corked = false;
    bool m_failed = false;
};
