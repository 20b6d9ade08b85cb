// textBetween and the text primitives over arbitrary code-page-936 bytes.
// Input: one options byte (bit 0: ignore case, bit 1: a start position is given), then the
// fields start position (decimal, may be negative), left marker, right marker, and the text.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "web/text.h"
#include "web/text_between.h"

namespace {

using namespace rf;
using namespace rf::fuzz;

// Each marker has every occurrence of this placeholder turned into a double quote before the
// reference search, so textBetween is expected to read its markers the same way.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

// toInt is checked below never to give a negative value, so a leading '-' is stripped, the rest
// converted and the sign put back: "-5" gives 5, then -5.
int parseStart(std::string_view digits)
{
    const bool negative = !digits.empty() && digits[0] == '-';
    const int value = toInt(negative ? digits.substr(1) : digits);
    return negative ? -value : value;
}

// The occurrence findText reports is really there, at a character boundary.
void checkFound(std::string_view text, std::string_view needle, int startPos, bool ignoreCase, int found)
{
    // Positions are 1-based: a start of 3 searches from byte index 2, and any start below 1
    // searches from the beginning.
    const size_t from = startPos < 1 ? 0 : static_cast<size_t>(startPos) - 1;
    if (found < 0)
        return;
    // A negative result means not found; a hit at position 1 is byte index 0.
    const size_t at = static_cast<size_t>(found) - 1;
    FUZZ_CHECK(at >= from && at + needle.size() <= text.size());
    // The hit must begin at a character boundary as isCharBoundary judges it from the search
    // start, not part way into a double-byte character.
    FUZZ_CHECK(isCharBoundary(text, from, at));
    if (ignoreCase)
        FUZZ_CHECK(toLowerAscii(text).substr(at, needle.size()) == toLowerAscii(needle));
    else
        FUZZ_CHECK(text.substr(at, needle.size()) == needle);
}

// Rebuilds the expected result from findText: the left marker is sought from startPos (default 1),
// the right one from just past it. For "a[bc]d" with "[" and "]", l is 2, p is 3, q is 5, and the
// result is text.substr(2, 2), "bc".
void checkTextBetween(std::string_view text, std::string_view left, std::string_view right, std::optional<int> startPos,
                      bool ignoreCase)
{
    const std::string between = textBetween(text, left, right, startPos, ignoreCase);
    const std::string leftMarker = replaceText(left, kQuotePlaceholder, "\"");
    const std::string rightMarker = replaceText(right, kQuotePlaceholder, "\"");
    const int l = findText(text, leftMarker, startPos.value_or(1), ignoreCase);
    checkFound(text, leftMarker, startPos.value_or(1), ignoreCase, l);
    if (l < 0) {
        FUZZ_CHECK(between.empty());
        return;
    }
    const int p = l + static_cast<int>(leftMarker.size());
    const int q = findText(text, rightMarker, p, ignoreCase);
    checkFound(text, rightMarker, p, ignoreCase, q);
    // Covers both a missing right marker (negative) and one right after the left marker (q equal
    // to p), which leave nothing between.
    if (q <= p) {
        FUZZ_CHECK(between.empty());
        return;
    }
    FUZZ_CHECK(between == text.substr(static_cast<size_t>(p) - 1, static_cast<size_t>(q - p)));
    // With no start and case kept, the two-marker call must agree, so its defaults are no start
    // position and a case-sensitive search.
    if (!startPos && !ignoreCase)
        FUZZ_CHECK(between == textBetween(text, left, right));
}

void checkPrimitives(std::string_view text, std::string_view needle, int startPos, bool ignoreCase)
{
    checkFound(text, needle, startPos, ignoreCase, findText(text, needle, startPos, ignoreCase));
    // containsText must agree with a search from position 1.
    FUZZ_CHECK(containsText(text, needle, ignoreCase) == (findText(text, needle, 1, ignoreCase) > 0));

    const int last = findLastText(text, needle, startPos);
    if (last > 0) {
        // A hit from the end must end before startPos: last 6 with a 3-byte needle gives 6 - 1 + 3
        // = 8, which must be under startPos. It is then confirmed case-sensitively.
        FUZZ_CHECK(static_cast<size_t>(last) - 1 + needle.size() < static_cast<size_t>(startPos));
        checkFound(text, needle, 1, false, last);
    }

    // trimText never grows the text, leaves no leading space and changes nothing a second time.
    const std::string trimmed = trimText(text);
    FUZZ_CHECK(trimmed.size() <= text.size());
    FUZZ_CHECK(trimmed.empty() || trimmed[0] != ' ');
    FUZZ_CHECK(trimText(trimmed) == trimmed);

    const std::string lower = toLowerAscii(text);
    FUZZ_CHECK(lower.size() == text.size());
    FUZZ_CHECK(toLowerAscii(lower) == lower);
    // Only 'A' to 'Z' change, each by 32; every other byte, including the high bytes of
    // double-byte characters, stays as it is.
    for (size_t i = 0; i < text.size(); ++i)
        FUZZ_CHECK(lower[i] == text[i] || (text[i] >= 'A' && text[i] <= 'Z' && lower[i] == text[i] + 32));

    // Splitting and joining give the text back, less one separator at the very end.
    const std::vector<std::string> pieces = splitText(text, needle);
    const std::string joined = joinText(pieces, needle);
    // Empty text gives no pieces. Otherwise the join may lack one trailing separator: "a,b," split
    // on "," joins back to "a,b".
    if (text.empty())
        FUZZ_CHECK(pieces.empty());
    else if (joined != text)
        FUZZ_CHECK(!needle.empty() && joined + std::string(needle) == text);

    // Replacing the needle with itself changes nothing. Removing it shortens the text whenever the
    // text contains it. An empty needle leaves the text as it is.
    FUZZ_CHECK(replaceText(text, needle, needle) == text);
    const std::string replaced = replaceText(text, needle, "", ignoreCase);
    if (needle.empty() || !containsText(text, needle, ignoreCase))
        FUZZ_CHECK(replaced == text);
    else
        FUZZ_CHECK(replaced.size() < text.size());

    FUZZ_CHECK(toInt(text) >= 0);
    // The result must hold no NUL and must be the text's own prefix.
    const std::string head = untilZero(text);
    FUZZ_CHECK(head.find('\0') == std::string::npos && text.substr(0, head.size()) == head);

    const std::string afterColon = textAfterColon(text);
    // No colon gives nothing after it, and the result never starts with a space.
    if (findText(text, ":") < 0)
        FUZZ_CHECK(afterColon.empty());
    FUZZ_CHECK(afterColon.empty() || afterColon[0] != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Four fields follow the options byte: start position, left marker, right marker, text.
    const FuzzInput input = splitInput(data, size, 4);
    const bool ignoreCase = input.options & 1;
    const std::optional<int> startPos =
        input.options & 2 ? std::optional<int>(parseStart(input.fields[0])) : std::nullopt;
    const std::string_view left = input.fields[1];
    const std::string_view right = input.fields[2];
    const std::string_view text = input.fields[3];

    checkTextBetween(text, left, right, startPos, ignoreCase);
    checkPrimitives(text, left, startPos.value_or(1), ignoreCase);
    // The right marker defaults to one past the end (11 for a 10-byte text), so findLastText
    // searches the whole text, while the left marker defaults to 1.
    checkPrimitives(text, right, startPos.value_or(static_cast<int>(text.size()) + 1), ignoreCase);
    return 0;
}
