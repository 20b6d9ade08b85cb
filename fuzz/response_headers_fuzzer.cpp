// The engine's reading of HTTP answer headers. Input: one options byte (unused), then raw
// header bytes, fed line by line as libcurl's header callback gives them (each line with its
// line feed); every line's value also goes to parseContentRange on its own.

#include <string>
#include <string_view>

#include "download/response_headers.h"
#include "fuzz_support.h"

using namespace rf;
using namespace rf::fuzz;

namespace {

void checkRange(const std::optional<ContentRange>& range)
{
    if (!range)
        return;
    FUZZ_CHECK(range->first >= 0 && range->first <= range->last);
    FUZZ_CHECK(range->total == -1 || range->last < range->total);
    // A range reads back from its own standard form.
    const std::string written = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                                (range->total < 0 ? std::string("*") : std::to_string(range->total));
    const std::optional<ContentRange> again = parseContentRange(written);
    FUZZ_CHECK(again && again->first == range->first && again->last == range->last && again->total == range->total);
}

bool hasOuterBlank(const std::string& value)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !value.empty() && (blank(value.front()) || blank(value.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 1);
    std::string_view rest = input.fields[0];
    ResponseHeaders headers;
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1);
        rest.remove_prefix(line.size());
        addHeaderLine(headers, line);

        FUZZ_CHECK(headers.status >= 0 && headers.status <= 999);
        FUZZ_CHECK(!headers.contentLength || *headers.contentLength >= 0);
        FUZZ_CHECK(!(headers.lengthContradicted && headers.contentLength));
        checkRange(headers.contentRange);
        FUZZ_CHECK(!hasOuterBlank(headers.etag) && !hasOuterBlank(headers.lastModified) &&
                   !hasOuterBlank(headers.location));

        const size_t colon = line.find(':');
        const std::string_view value = colon == std::string_view::npos ? line : line.substr(colon + 1);
        const std::optional<ContentRange> range = parseContentRange(value);
        checkRange(range);
        // Blanks and the line break around a value change nothing.
        const std::optional<ContentRange> padded = parseContentRange(" \t" + std::string(value) + " \r\n");
        FUZZ_CHECK(range.has_value() == padded.has_value());
        FUZZ_CHECK(!range ||
                   (range->first == padded->first && range->last == padded->last && range->total == padded->total));
    }
    return 0;
}
