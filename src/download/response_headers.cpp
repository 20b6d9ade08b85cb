/*
 * Turns raw HTTP header lines into one ResponseHeaders record, one line per addHeaderLine call. A
 * status line wipes the record, so after redirects or a 100 only the last answer's fields remain.
 * Other lines are split at their first colon, and the name is matched without regard to case
 * against the few headers the engine reads; the rest are ignored. Numbers go through takeNumber,
 * which refuses an empty run or one that would overflow int64_t. Content-Range values are parsed
 * and bounds-checked by parseContentRange.
 */
#include "response_headers.h"

#include <limits>

namespace rf {
namespace {

char lower(char c)
{
    // Lowers ASCII letters only; bytes of UTF-8 text pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    // CR and LF are stripped too, because libcurl hands over each line with its CRLF.
    while (!s.empty() && (isSpace(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Reads a run of decimal digits at the front of s; nullopt when there is none or it does not
// fit in an int64_t.
std::optional<int64_t> takeNumber(std::string_view& s)
{
    size_t i = 0;
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        const int digit = s[i] - '0';
        // Checks before multiplying: with kMax ending in ...5807, a value of 922337203685477580
        // followed by digit 8 is refused because (kMax-8)/10 is 922337203685477579, while digit 7
        // still fits and gives kMax.
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    s.remove_prefix(i);
    return value;
}

std::optional<int64_t> parseLength(std::string_view value)
{
    std::optional<int64_t> n = takeNumber(value);
    // The whole trimmed value must be digits, so "12abc", "-5" and "" all give nullopt.
    if (!n || !value.empty())
        return std::nullopt;
    return n;
}

bool listsBytes(std::string_view value)
{
    while (!value.empty()) {
        // Each comma-separated token is trimmed and compared, so "none, Bytes" counts; once no
        // comma is left, substr(0, npos) takes the remainder.
        const size_t comma = value.find(',');
        if (equalNoCase(trim(value.substr(0, comma)), "bytes"))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

bool isStatusLine(std::string_view line)
{
    return line.size() >= 5 && equalNoCase(line.substr(0, 5), "http/");
}

// "HTTP/1.1 206 Partial Content" -> 206; 0 when no three-digit code follows the version.
int statusOf(std::string_view line)
{
    // Skips the version token; the code must be exactly three digits followed by a space, CR, LF
    // or the end, so "HTTP/2 2000" gives 0.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    std::string_view rest = line.substr(space + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.size() < 3)
        return 0;
    int status = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return 0;
        status = status * 10 + (rest[i] - '0');
    }
    if (rest.size() > 3 && !isSpace(rest[3]) && rest[3] != '\r' && rest[3] != '\n')
        return 0;
    return status;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view value)
{
    value = trim(value);
    // The unit must be "bytes" in any case, followed by at least one space or tab.
    if (value.size() < 5 || !equalNoCase(value.substr(0, 5), "bytes"))
        return std::nullopt;
    value.remove_prefix(5);
    if (value.empty() || !isSpace(value.front()))
        return std::nullopt;
    while (!value.empty() && isSpace(value.front()))
        value.remove_prefix(1);
    ContentRange range;
    std::optional<int64_t> first = takeNumber(value);
    if (!first || value.empty() || value.front() != '-')
        return std::nullopt;
    value.remove_prefix(1);
    std::optional<int64_t> last = takeNumber(value);
    if (!last || value.empty() || value.front() != '/')
        return std::nullopt;
    value.remove_prefix(1);
    if (value == "*") {
        range.total = -1;
    } else {
        std::optional<int64_t> total = takeNumber(value);
        // Trailing text after the total is refused, and so is a last byte outside it: "bytes
        // 0-1000/1000" fails.
        if (!total || !value.empty() || *last >= *total)
            return std::nullopt;
        range.total = *total;
    }
    // A backwards range such as "bytes 50-10/100" is refused.
    if (*last < *first)
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    return range;
}

void addHeaderLine(ResponseHeaders& headers, std::string_view line)
{
    if (isStatusLine(line)) {
        headers = ResponseHeaders{};
        headers.status = statusOf(line);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;  // the empty line, a folded line or noise
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equalNoCase(name, "content-length")) {
        // Two different lengths make the answer's length unknown, never the later one.
        const std::optional<int64_t> length = parseLength(value);
        // Once set, lengthContradicted holds for the rest of this answer: lengths 10, then 20,
        // then 10 again still leave contentLength unset.
        if (!length || (headers.contentLength && *headers.contentLength != *length))
            headers.lengthContradicted = true;
        if (headers.lengthContradicted)
            headers.contentLength.reset();
        else
            headers.contentLength = length;
    } else if (equalNoCase(name, "accept-ranges")) {
        // A later Accept-Ranges line replaces the earlier answer rather than adding to it.
        headers.acceptRanges = listsBytes(value);
    } else if (equalNoCase(name, "content-range")) {
        // A malformed value stores nullopt, clearing any Content-Range seen before in this answer.
        headers.contentRange = parseContentRange(value);
    } else if (equalNoCase(name, "etag")) {
        headers.etag = std::string(value);
    } else if (equalNoCase(name, "last-modified")) {
        headers.lastModified = std::string(value);
    } else if (equalNoCase(name, "location")) {
        headers.location = std::string(value);
    }
}

}  // namespace rf
