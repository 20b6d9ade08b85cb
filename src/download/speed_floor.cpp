/*
 * Samples the byte count at most once per step, an eighth of the window, and judges the speed
 * against the newest sample that is at least a window old. tooSlow stays false until such a base
 * exists, so the first window is never judged. restart drops every sample, so bytes from before a
 * restart never count.
 */
#include "speed_floor.h"

#include <algorithm>

namespace rf {
namespace {

constexpr int64_t kFloorBytesPerSecond = 1024;
constexpr int64_t kWindowTimeouts = 3;
constexpr int kSamplesPerWindow = 8;

}  // namespace

SpeedFloor::SpeedFloor(int64_t bytesPerSecond, std::chrono::milliseconds window, Clock::time_point start)
    : m_rate(std::max<int64_t>(1, bytesPerSecond)),
      m_window(std::max(window, std::chrono::milliseconds(kSamplesPerWindow))),
      m_step(m_window / kSamplesPerWindow)
{
    m_samples.push_back({start, 0});
}

SpeedFloor SpeedFloor::forTask(int32_t receiveTimeoutMs, int32_t speedLimit, Clock::time_point start)
{
    int64_t rate = kFloorBytesPerSecond;
    if (speedLimit > 0)
        rate = std::min<int64_t>(rate, speedLimit / 2);
    const int64_t windowMs = std::max<int64_t>(1000, kWindowTimeouts * std::max<int64_t>(1, receiveTimeoutMs));
    return SpeedFloor(rate, std::chrono::milliseconds(windowMs), start);
}

bool SpeedFloor::tooSlow(int64_t totalBytes, Clock::time_point now)
{
    if (now - m_samples.back().at >= m_step)
        m_samples.push_back({now, totalBytes});
    // Keep the newest sample that is at least a window old as the base.
    while (m_samples.size() > 1 && now - m_samples[1].at >= m_window)
        m_samples.pop_front();
    const Sample& base = m_samples.front();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - base.at);
    if (elapsed < m_window)
        return false;
    // bytes / seconds < rate, without dividing
    return (totalBytes - base.bytes) * 1000 < m_rate * elapsed.count();
}

void SpeedFloor::restart(int64_t totalBytes, Clock::time_point now)
{
    m_samples.clear();
    m_samples.push_back({now, totalBytes});
}

SpeedFloor::Clock::time_point SpeedFloor::nextCheck() const
{
    // This is when tooSlow would next take a sample.
    return m_samples.back().at + m_step;
}

std::string SpeedFloor::describe() const
{
    const int64_t ms = m_window.count();
    const std::string window = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "slower than " + std::to_string(m_rate) + " bytes/s for " + window;
}

}  // namespace rf
