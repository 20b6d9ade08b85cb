#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace rf {

// Text between the first `left` at or after startPos and the first `right` after it;
// "#引号" (code page 936) in either marker stands for a double quote.
std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::optional<int> startPos = std::nullopt, bool ignoreCase = false);
// Everything after the first ':' trimmed, or empty text.
std::string textAfterColon(std::string_view text);

}  // namespace rf
