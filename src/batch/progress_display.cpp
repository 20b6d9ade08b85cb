#include "progress_display.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "web/codepage.h"

namespace rf {

int32_t roundToInt32(double value)
{
    const double rounded = std::round(value);  // halves away from zero
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min()
        || rounded > std::numeric_limits<int32_t>::max())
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

void SpeedAverage::add(int64_t nowMs, int64_t bytes)
{
    m_samples.push_back({nowMs, bytes});
    while (!m_samples.empty() && m_samples.front().atMs <= nowMs - kWindowMs)
        m_samples.erase(m_samples.begin());
}

double SpeedAverage::bytesPerSecond(int64_t nowMs) const
{
    if (m_samples.empty())
        return 0.0;
    int64_t bytes = 0;
    for (const Sample& sample : m_samples) {
        if (sample.atMs > nowMs - kWindowMs)
            bytes += sample.bytes;
    }
    // Until a whole window has passed, the bytes are spread over the time seen so far (at
    // least one tick), not over a second that has not happened yet.
    const int64_t first = m_samples.front().atMs;
    const int64_t span = std::min<int64_t>(kWindowMs, std::max<int64_t>(nowMs - first + 100, 100));
    return double(bytes) * 1000.0 / double(span);
}

void SpeedAverage::clear()
{
    m_samples.clear();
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
