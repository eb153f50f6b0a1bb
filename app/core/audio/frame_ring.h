#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

// One stereo frame as the mixer and the output carry it.
struct StereoFrame {
    float left = 0.f;
    float right = 0.f;
};

// A bounded single-producer, single-consumer ring of frames, lock-free and allocation-free once
// built. Both ends count frames from the start (64-bit, never wrapping in practice), so a count
// is also a position: the output uses the consumer's count as the index of the frame it plays.
class FrameRing {
public:
    explicit FrameRing(std::size_t capacity)
        : m_capacity(std::bit_ceil(capacity < 2 ? std::size_t(2) : capacity))
        , m_mask(m_capacity - 1)
        , m_frames(std::make_unique<StereoFrame[]>(m_capacity)) {}

    std::size_t capacity() const { return m_capacity; }

    // Producer side.
    std::size_t writable() const {
        return m_capacity - std::size_t(m_written.load(std::memory_order_relaxed) -
                                        m_read.load(std::memory_order_acquire));
    }
    std::size_t write(const StereoFrame *frames, std::size_t count) {
        const std::uint64_t head = m_written.load(std::memory_order_relaxed);
        const std::size_t n = std::min(count, writable());
        copyIn(head, frames, n);
        m_written.store(head + n, std::memory_order_release);
        return n;
    }
    std::uint64_t writtenCount() const { return m_written.load(std::memory_order_acquire); }

    // Consumer side.
    std::size_t readable() const {
        return std::size_t(m_written.load(std::memory_order_acquire) -
                           m_read.load(std::memory_order_relaxed));
    }
    std::size_t read(StereoFrame *frames, std::size_t count) {
        const std::uint64_t tail = m_read.load(std::memory_order_relaxed);
        const std::size_t n = std::min(count, readable());
        for (std::size_t i = 0; i < n; ++i)
            frames[i] = m_frames[(tail + i) & m_mask];
        m_read.store(tail + n, std::memory_order_release);
        return n;
    }
    // Drops frames up to the producer's count `position` (never past what was written).
    void skipTo(std::uint64_t position) {
        const std::uint64_t tail = m_read.load(std::memory_order_relaxed);
        const std::uint64_t head = m_written.load(std::memory_order_acquire);
        if (position > head)
            position = head;
        if (position > tail)
            m_read.store(position, std::memory_order_release);
    }
    std::uint64_t readCount() const { return m_read.load(std::memory_order_acquire); }

private:
    void copyIn(std::uint64_t head, const StereoFrame *frames, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            m_frames[(head + i) & m_mask] = frames[i];
    }

    const std::size_t m_capacity;
    const std::size_t m_mask;
    std::unique_ptr<StereoFrame[]> m_frames;
    alignas(64) std::atomic<std::uint64_t> m_written{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
};
