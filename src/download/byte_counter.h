#pragma once
#include <atomic>
#include <cstdint>

namespace rf {

// Bytes received by the running task: written by the transfer thread, read by any thread.
class ByteCounter {
public:
    void add(int64_t bytes) { m_total.fetch_add(bytes, std::memory_order_relaxed); }
    int64_t total() const { return m_total.load(std::memory_order_relaxed); }
    // Bytes added since the previous call.
    int64_t takeSinceLast();
    void reset();
    // Forgets the bytes received so far (the task starts over); the speed count goes on.
    void rewind() { m_total.store(0, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> m_total{0};
    std::atomic<int64_t> m_sampled{0};
};

}  // namespace rf
