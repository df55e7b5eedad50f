// Sleeping on a 32-bit word until another thread moves it on, or for at
// most a while: Linux's futex, which needs no lock on either side.
#pragma once

#include <atomic>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace host::futex {

constexpr uint64_t forever = UINT64_MAX;

// Returns at once when `word` no longer holds `seen`; otherwise when it is
// woken, after `timeout_ns`, or spuriously. The caller looks again.
inline void wait(std::atomic<uint32_t> &word, uint32_t seen, uint64_t timeout_ns) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    timespec t{static_cast<time_t>(timeout_ns / 1000000000u),
               static_cast<long>(timeout_ns % 1000000000u)};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_PRIVATE, seen,
            timeout_ns == forever ? nullptr : &t, nullptr, 0);
}

// Wakes the threads waiting on `word` (after it was moved on).
inline void wake(std::atomic<uint32_t> &word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
            nullptr, 0);
}

} // namespace host::futex
