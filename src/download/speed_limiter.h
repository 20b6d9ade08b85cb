#pragma once
#include <chrono>
#include <cstdint>

namespace rf {

// Keeps the bytes of a task under a rate since its start, allowing a small burst.
class SpeedLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // 0 bytes/s: no limit.
    explicit SpeedLimiter(int64_t bytesPerSecond);
    bool active() const { return m_rate > 0; }
    // How long transfers must hold off after totalBytes; zero when they may go on.
    std::chrono::milliseconds delay(int64_t totalBytes, Clock::time_point now) const;

private:
    int64_t m_rate;
    int64_t m_burst;
    Clock::time_point m_start;
};

}  // namespace rf
