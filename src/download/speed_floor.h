#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace rf {

// The slowest a task may go: a server that trickles a byte every few seconds (each gap
// shorter than the receive timeout) would otherwise hold the task, and the queue behind it,
// for ever. The task fails once a whole window has brought less than rate x window.
class SpeedFloor {
public:
    using Clock = std::chrono::steady_clock;

    SpeedFloor(int64_t bytesPerSecond, std::chrono::milliseconds window, Clock::time_point start);
    // The floor of a task: 1 KiB/s over three receive timeouts (30 s for a timeout of 10 s),
    // lowered under a speed limit so that the limit itself never trips it.
    static SpeedFloor forTask(int32_t receiveTimeoutMs, int32_t speedLimit, Clock::time_point start);

    // Records the task's byte count; true when the last window brought too little.
    bool tooSlow(int64_t totalBytes, Clock::time_point now);
    // Starts judging afresh, e.g. after the task started over.
    void restart(int64_t totalBytes, Clock::time_point now);
    // The latest time the transfer loop should look again.
    Clock::time_point nextCheck() const;
    // "slower than 1024 bytes/s for 30 s"
    std::string describe() const;

private:
    struct Sample {
        Clock::time_point at;
        int64_t bytes;
    };
    int64_t m_rate;
    std::chrono::milliseconds m_window;
    std::chrono::milliseconds m_step;
    std::deque<Sample> m_samples;
};

}  // namespace rf
