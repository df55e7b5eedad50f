// A bounded lock-free queue for one producer thread and one consumer
// thread: no lock, no allocation after construction, never blocks.
#pragma once

#include <atomic>
#include <cstddef>

namespace host {

template <typename T, size_t Capacity> class SpscQueue {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

  public:
    // Producer: false, doing nothing, when the queue is full.
    bool push(const T &item) {
        size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        items_[tail & (Capacity - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer: the oldest item, or null when the queue is empty.
    const T *front() const {
        size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &items_[head & (Capacity - 1)];
    }
    // Consumer: drops the oldest item (there must be one).
    void pop() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

  private:
    T items_[Capacity] = {};
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

} // namespace host
