/*
 * Cuts text out of code-page strings by two markers, or after the first colon, using findText's
 * 1-based positions.
 */
#include "text_between.h"

#include "text.h"

namespace rf {

namespace {
// "#引号" in code page 936.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";
}  // namespace

std::string textBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::optional<int> startPos, bool ignoreCase)
{
    const std::string leftMarker = replaceText(left, kQuotePlaceholder, "\"");
    const std::string rightMarker = replaceText(right, kQuotePlaceholder, "\"");
    const int leftPos = findText(text, leftMarker, startPos.value_or(1), ignoreCase);
    if (leftPos < 0)
        return {};
    // p is the first byte after the left marker; for "a[xy]b" with "[" and "]", leftPos 2 gives p
    // 3 and q 5, and the copy from index 2, length 2, is "xy". A q equal to p means nothing lies
    // between the markers, so the result is empty.
    const int p = leftPos + static_cast<int>(leftMarker.size());
    const int q = findText(text, rightMarker, p, ignoreCase);
    if (q < 0 || q <= p)
        return {};
    return std::string(text.substr(static_cast<size_t>(p) - 1, static_cast<size_t>(q - p)));
}

std::string textAfterColon(std::string_view text)
{
    const int colon = findText(text, ":");
    if (colon < 0)
        return {};
    // colon is 1-based, so as a 0-based index it points just past the ':'; "Host: a" gives 5, then
    // " a", then "a".
    return trimText(text.substr(static_cast<size_t>(colon)));
}

}  // namespace rf
