// Counts the allocations made while a condition holds, by replacing the
// global operator new. Include it in exactly one file of a test program.
// ThreadSanitizer brings its own operator new, which cannot be replaced:
// there nothing is counted and counting_new_available is false.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZIMBRAL_NO_COUNTING_NEW 1
#endif
#endif

namespace testing_support {

inline std::atomic<uint64_t> counted_allocations{0};
// Whether the allocation being made counts (asked on the allocating thread).
inline std::atomic<bool (*)()> count_allocation_when{nullptr};

#ifdef ZIMBRAL_NO_COUNTING_NEW
constexpr bool counting_new_available = false;
#else
constexpr bool counting_new_available = true;
inline void *counted_alloc(std::size_t n) {
    if (bool (*when)() = count_allocation_when.load(std::memory_order_relaxed); when && when())
        counted_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#endif

} // namespace testing_support

#ifndef ZIMBRAL_NO_COUNTING_NEW
void *operator new(std::size_t n) {
    return testing_support::counted_alloc(n);
}
void *operator new[](std::size_t n) {
    return testing_support::counted_alloc(n);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
#endif
