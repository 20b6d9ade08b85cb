#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rf {

// One "Content-Range: bytes first-last/total" value; total -1 stands for "*".
struct ContentRange {
    int64_t first = -1;
    int64_t last = -1;
    int64_t total = -1;
};

// "bytes 0-99/1000" -> {0, 99, 1000}. Anything malformed, last < first, or last >= total
// gives nullopt; so does the "bytes */1000" of a refused range, which names no bytes.
std::optional<ContentRange> parseContentRange(std::string_view value);

// What the engine needs from one HTTP answer's header.
struct ResponseHeaders {
    int status = 0;                        // 0 also for a status line without a readable code
    std::optional<int64_t> contentLength;  // unset when absent, malformed or contradictory
    bool lengthContradicted = false;       // a bad or second, different Content-Length
    bool acceptRanges = false;
    std::optional<ContentRange> contentRange;
    std::string etag, lastModified, location;
};

// Feeds one raw header line as libcurl's header callback gives it (CRLF included, or the
// status line, or the empty line). A new status line starts a new answer (redirects, 100).
void addHeaderLine(ResponseHeaders& headers, std::string_view line);

}  // namespace rf
