/*
 * Paces a task from its construction: the first burst bytes pass freely, and each later byte is
 * due at its share of the rate.
 */
#include "speed_limiter.h"

#include <algorithm>

namespace rf {

SpeedLimiter::SpeedLimiter(int64_t bytesPerSecond)
    : m_rate(std::max<int64_t>(0, bytesPerSecond)), m_burst(std::max<int64_t>(1024, m_rate / 10)), m_start(Clock::now())
{ }

std::chrono::milliseconds SpeedLimiter::delay(int64_t totalBytes, Clock::time_point now) const
{
    using std::chrono::milliseconds;
    if (m_rate <= 0 || totalBytes <= m_burst)
        return milliseconds(0);
    // Rate 10000 gives a burst of 1024; 11024 bytes are due at 1000 ms, so at 400 ms the delay is
    // 600 ms.
    const int64_t dueMs = (totalBytes - m_burst) * 1000 / m_rate;
    const int64_t elapsedMs = std::chrono::duration_cast<milliseconds>(now - m_start).count();
    return milliseconds(std::max<int64_t>(0, dueMs - elapsedMs));
}

}  // namespace rf
