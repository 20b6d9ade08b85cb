#include "byte_counter.h"

namespace rf {

int64_t ByteCounter::takeSinceLast()
{
    const int64_t now = total();
    const int64_t before = m_sampled.exchange(now, std::memory_order_relaxed);
    // A reset between the two loads may make the difference negative.
    return now > before ? now - before : 0;
}

void ByteCounter::reset()
{
    m_total.store(0, std::memory_order_relaxed);
    m_sampled.store(0, std::memory_order_relaxed);
}

}  // namespace rf
