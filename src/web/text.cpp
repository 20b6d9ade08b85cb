/*
 * Text helpers over code page bytes. Searching, trimming, lower-casing, splitting and replacing
 * step through the text one character at a time with charLength. Because of this, a match never
 * starts inside a double-byte character. findText and findLastText use 1-based positions and
 * return -1 for none.
 */
#include "text.h"

#include <climits>

#include "codepage_bytes.h"

namespace rf {

namespace {

// 0-based offset of the first occurrence at a character boundary, counting boundaries
// from `from`; npos when there is none.
size_t findBoundary(std::string_view text, std::string_view needle, size_t from)
{
    if (needle.empty())
        return from <= text.size() ? from : std::string_view::npos;
    // If find lands on a trailing byte, the boundary walk passes it and the search repeats from
    // there; boundary only grows, so the loop ends.
    size_t boundary = from;
    while (boundary + needle.size() <= text.size()) {
        const size_t candidate = text.find(needle, boundary);
        if (candidate == std::string_view::npos)
            return candidate;
        while (boundary < candidate)
            boundary += charLength(text, boundary);
        if (boundary == candidate)
            return candidate;
        // The candidate began on a trailing byte; look again from the next boundary.
    }
    return std::string_view::npos;
}

}  // namespace

int findText(std::string_view text, std::string_view needle, int startPos, bool ignoreCase)
{
    // A start of 1 or less means the beginning. A start one past the end is allowed, so an empty
    // needle there is found at size+1.
    const size_t from = startPos < 1 ? 0 : static_cast<size_t>(startPos) - 1;
    if (from > text.size())
        return -1;
    size_t found;
    if (ignoreCase) {
        // Lower-casing keeps every byte length, so offsets in the copies hold for the original.
        const std::string lowText = toLowerAscii(text);
        const std::string lowNeedle = toLowerAscii(needle);
        found = findBoundary(lowText, lowNeedle, from);
    } else {
        found = findBoundary(text, needle, from);
    }
    return found == std::string_view::npos ? -1 : static_cast<int>(found) + 1;
}

int findLastText(std::string_view text, std::string_view needle, int before)
{
    if (before < 1)
        return -1;
    // Keeps the last match ending before `before`. Example: "abab", needle "ab", before 4: the
    // match at offset 2 ends at 4, so the result is 1.
    int last = -1;
    size_t from = 0;
    while (true) {
        const size_t found = findBoundary(text, needle, from);
        if (found == std::string_view::npos || found + needle.size() >= static_cast<size_t>(before))
            break;
        last = static_cast<int>(found) + 1;
        // Past the whole character, so an empty needle is not found inside one either.
        from = found + (found < text.size() ? charLength(text, found) : 1);
    }
    return last;
}

bool containsText(std::string_view text, std::string_view needle, bool ignoreCase)
{
    return findText(text, needle, 1, ignoreCase) > 0;
}

std::string trimText(std::string_view text)
{
    size_t begin = text.size();
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t len = charLength(text, i);
        // Only ' ' and the byte pair 0xA1 0xA1 count as blank; tabs and line breaks at the ends
        // stay.
        const bool space = text[i] == ' ' || (len == 2 && text[i] == '\xA1' && text[i + 1] == '\xA1');
        if (!space) {
            if (begin == text.size())
                begin = i;
            end = i + len;
        }
        i += len;
    }
    if (begin >= end)
        return {};
    return std::string(text.substr(begin, end - begin));
}

std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (size_t i = 0; i < out.size();) {
        const size_t len = charLength(out, i);
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    // A trailing separator adds no empty piece: "a,b," gives "a" and "b", but ",a" gives "" and
    // "a".
    size_t start = 0;
    while (start < text.size()) {
        const size_t found = findBoundary(text, separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    return pieces;
}

std::string joinText(const std::vector<std::string>& items, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

std::string replaceText(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase)
{
    if (from.empty())
        return std::string(text);
    std::string lowText;
    std::string lowFrom;
    std::string_view hay = text;
    std::string_view needle = from;
    if (ignoreCase) {
        lowText = toLowerAscii(text);
        lowFrom = toLowerAscii(from);
        hay = lowText;
        needle = lowFrom;
    }
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (true) {
        // Matches come from the lowered copy, but bytes are copied from the original; matches
        // never overlap, and inserted text is not searched again.
        const size_t found = findBoundary(hay, needle, start);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

int toInt(std::string_view text)
{
    // Reads leading digits only, with no sign. "12ab" gives 12, "-5" and empty give 0, and values
    // past INT_MAX clamp to it.
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

std::string untilZero(std::string_view bytes)
{
    // With no zero byte, npos makes substr keep the whole text.
    const size_t zero = bytes.find('\0');
    return std::string(bytes.substr(0, zero));
}

}  // namespace rf
