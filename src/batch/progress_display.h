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

// The speed of the running transfer: the bytes counted at the speed ticks over the last
// second. Counted bytes, not a size over a time: a file that arrives within one tick counts
// as the bytes it brought, and once the transfer has ended the figure stays a second and
// then reads 0, instead of wasting away over the time since the request.
class SpeedAverage {
public:
    static constexpr int64_t kWindowMs = 1000;

    // A transfer begins; what came before is forgotten.
    void start();
    // `bytes` arrived since the previous call (or the start); starts a transfer when none
    // runs.
    void add(int64_t nowMs, int64_t bytes);
    // The transfer ended; `tailBytes` arrived after the last add.
    void finish(int64_t nowMs, int64_t tailBytes);
    double bytesPerSecond(int64_t nowMs) const;
    bool running() const { return m_running; }
    void clear();

private:
    struct Sample {
        int64_t atMs;
        int64_t bytes;
    };
    double rateAt(int64_t nowMs) const;

    std::vector<Sample> m_samples;
    bool m_running = false;
    bool m_finished = false;
    int64_t m_endMs = 0;
    double m_finalRate = 0.0;
};

// Captions (code page 936).
std::string speedLabelText(const std::string& figure);         // "下载速度：" + figure + "KB/秒"
std::string downloadingRowText(const std::string& rowNumber);  // "正在下载 - 第" + n + "行 任务"

}  // namespace rf
