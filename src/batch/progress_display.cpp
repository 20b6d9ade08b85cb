#include "progress_display.h"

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

std::string speedFigure(int32_t bytesInTick)
{
    return std::to_string(roundToInt32(bytesInTick / 1024.0));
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
