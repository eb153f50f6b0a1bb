#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// A counter one thread sleeps on until another bumps it: the futex the audio threads wait with.
// Bumping never locks or allocates (one system call, skipped while nobody sleeps), so the mixing
// thread can wake a decoder; a waiter that read the count before sleeping never misses a bump.
class WakeCounter {
public:
    std::uint32_t value() const { return m_value.load(std::memory_order_acquire); }

    void bump() {
        m_value.fetch_add(1, std::memory_order_acq_rel);
        if (m_sleepers.load(std::memory_order_acquire) > 0)
            syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&m_value), FUTEX_WAKE_PRIVATE,
                    INT_MAX, nullptr, nullptr, 0);
    }

    // Sleeps while the count is still `seen`, at most `timeout` (forever when zero).
    void wait(std::uint32_t seen, std::chrono::milliseconds timeout = {}) {
        m_sleepers.fetch_add(1, std::memory_order_acq_rel);
        if (m_value.load(std::memory_order_acquire) == seen) {
            timespec limit{};
            limit.tv_sec = time_t(timeout.count() / 1000);
            limit.tv_nsec = long(timeout.count() % 1000) * 1'000'000;
            syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&m_value), FUTEX_WAIT_PRIVATE,
                    seen, timeout.count() > 0 ? &limit : nullptr, nullptr, 0);
        }
        m_sleepers.fetch_sub(1, std::memory_order_acq_rel);
    }

private:
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    std::atomic<std::uint32_t> m_value{0};
    std::atomic<int> m_sleepers{0};
};
