#include "progress_display.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "web/codepage.h"

namespace rf {

int32_t roundToInt32(double value)
{
    const double rounded = std::round(value);  // halves away from zero
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(rounded);
}

int32_t progressPosition(double doneBytes, double totalBytes)
{
    return roundToInt32(doneBytes / totalBytes * 100.0);
}

std::string speedFigure(double bytes)
{
    return std::to_string(roundToInt32(bytes / 1024.0));
}

void SpeedAverage::start()
{
    clear();
    m_running = true;
}

void SpeedAverage::add(int64_t nowMs, int64_t bytes)
{
    if (!m_running) {
        if (bytes == 0)
            return;
        start();
    }
    m_samples.push_back({nowMs, std::max<int64_t>(0, bytes)});
    while (!m_samples.empty() && m_samples.front().atMs <= nowMs - kWindowMs)
        m_samples.erase(m_samples.begin());
}

void SpeedAverage::finish(int64_t nowMs, int64_t tailBytes)
{
    if (!m_running && tailBytes <= 0)
        return;
    add(nowMs, tailBytes);
    m_finalRate = rateAt(nowMs);
    m_running = false;
    m_finished = true;
    m_endMs = nowMs;
}

double SpeedAverage::rateAt(int64_t nowMs) const
{
    // What arrived in the last second, over a second: a file that comes whole between two
    // ticks counts as the bytes it brought, not as its size over a tick (a pace it never
    // had), and a new transfer's figure rises over its first second as the bytes come.
    int64_t bytes = 0;
    for (const Sample& sample : m_samples) {
        if (sample.atMs > nowMs - kWindowMs)
            bytes += sample.bytes;
    }
    return double(bytes) * 1000.0 / double(kWindowMs);
}

double SpeedAverage::bytesPerSecond(int64_t nowMs) const
{
    if (m_running)
        return rateAt(nowMs);
    if (m_finished && nowMs - m_endMs < kWindowMs)
        return m_finalRate;
    return 0.0;
}

void SpeedAverage::clear()
{
    m_samples.clear();
    m_running = false;
    m_finished = false;
    m_endMs = 0;
    m_finalRate = 0.0;
}

std::string speedLabelText(const std::string& figure)
{
    return utf8ToAnsi("下载速度：") + figure + utf8ToAnsi("KB/秒");
}

std::string downloadingRowText(const std::string& rowNumber)
{
    return utf8ToAnsi("正在下载 - 第") + rowNumber + utf8ToAnsi("行 任务");
}

}  // namespace rf
