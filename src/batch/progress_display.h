#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rf {

// Rounds to the nearest integer, halves away from zero, then drops any fraction into an
// int32; NaN, infinities and values outside int32 give 0.
int32_t roundToInt32(double value);

// progressBar's position: done ÷ total × 100, rounded (0 before any size has arrived).
int32_t progressPosition(double doneBytes, double totalBytes);

// The speed figure: bytes ÷ 1024, rounded, as decimal digits.
std::string speedFigure(double bytes);

// Bytes per second over about the last second, from the bytes each speed tick counted; a
// single quiet tick does not drop the figure to 0.
class SpeedAverage {
public:
    static constexpr int64_t kWindowMs = 1000;
    void add(int64_t nowMs, int64_t bytes);
    double bytesPerSecond(int64_t nowMs) const;
    void clear();

private:
    struct Sample {
        int64_t atMs;
        int64_t bytes;
    };
    std::vector<Sample> m_samples;
};

// Captions (code page 936).
std::string speedLabelText(const std::string& figure);          // "下载速度：" + figure + "KB/秒"
std::string downloadingRowText(const std::string& rowNumber);   // "正在下载 - 第" + n + "行 任务"

}  // namespace rf
