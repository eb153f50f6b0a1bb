#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// Where a stretch of one count lands on another: `length` frames from `from` on the first
// count map to `to` onwards on the second, advancing `rate` frames per frame. The output uses
// markers twice: device frames to ring frames (the reader), and ring frames to a deck's
// timeline (the mixer).
struct TimelineMarker {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t length = 0;
    double rate = 1.0;
    // What the deck was asked for when the frames were mixed: its seek and play requests.
    std::uint32_t seekGeneration = 0;
    std::uint32_t playGeneration = 0;

    // The mapped position of `at`, held at the marker's end past it.
    double map(std::int64_t at) const {
        std::int64_t offset = at - from;
        if (offset < 0)
            offset = 0;
        if (offset > length)
            offset = length;
        return double(to) + double(offset) * rate;
    }
};

// The last `Capacity` markers written by one thread and read by another, without locks: each
// slot carries a sequence number that the reader checks before and after copying (a seqlock),
// so a slot being overwritten is skipped, never read torn.
template <std::size_t Capacity> class MarkerLog {
    static_assert((Capacity & (Capacity - 1)) == 0, "Capacity must be a power of two");

public:
    void push(const TimelineMarker &marker) {
        const std::uint64_t index = m_count.load(std::memory_order_relaxed);
        Slot &slot = m_slots[index & (Capacity - 1)];
        const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
        slot.sequence.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        storeFields(slot, marker);
        slot.sequence.store(sequence + 2, std::memory_order_release);
        m_count.store(index + 1, std::memory_order_release);
    }

    std::uint64_t count() const { return m_count.load(std::memory_order_acquire); }

    std::optional<TimelineMarker> latest() const {
        const std::uint64_t count = m_count.load(std::memory_order_acquire);
        if (count == 0)
            return std::nullopt;
        return readSlot(count - 1);
    }

    // The newest marker that starts at or before `at`; none when every such marker has been
    // overwritten or none was written.
    std::optional<TimelineMarker> covering(std::int64_t at) const {
        const std::uint64_t count = m_count.load(std::memory_order_acquire);
        const std::uint64_t oldest = count > Capacity ? count - Capacity : 0;
        for (std::uint64_t index = count; index > oldest; --index) {
            const auto marker = readSlot(index - 1);
            if (!marker)
                return std::nullopt;
            if (marker->from <= at)
                return marker;
        }
        return std::nullopt;
    }

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<std::int64_t> from{0};
        std::atomic<std::int64_t> to{0};
        std::atomic<std::int64_t> length{0};
        std::atomic<double> rate{1.0};
        std::atomic<std::uint32_t> seekGeneration{0};
        std::atomic<std::uint32_t> playGeneration{0};
    };

    static void storeFields(Slot &slot, const TimelineMarker &m) {
        slot.from.store(m.from, std::memory_order_relaxed);
        slot.to.store(m.to, std::memory_order_relaxed);
        slot.length.store(m.length, std::memory_order_relaxed);
        slot.rate.store(m.rate, std::memory_order_relaxed);
        slot.seekGeneration.store(m.seekGeneration, std::memory_order_relaxed);
        slot.playGeneration.store(m.playGeneration, std::memory_order_relaxed);
    }

    std::optional<TimelineMarker> readSlot(std::uint64_t index) const {
        const Slot &slot = m_slots[index & (Capacity - 1)];
        const std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1)
            return std::nullopt;
        TimelineMarker m;
        m.from = slot.from.load(std::memory_order_relaxed);
        m.to = slot.to.load(std::memory_order_relaxed);
        m.length = slot.length.load(std::memory_order_relaxed);
        m.rate = slot.rate.load(std::memory_order_relaxed);
        m.seekGeneration = slot.seekGeneration.load(std::memory_order_relaxed);
        m.playGeneration = slot.playGeneration.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before)
            return std::nullopt;
        // A slot reused for a newer marker is not the one asked for.
        if (before != 2 * (index / Capacity + 1))
            return std::nullopt;
        return m;
    }

    std::array<Slot, Capacity> m_slots;
    std::atomic<std::uint64_t> m_count{0};
};
