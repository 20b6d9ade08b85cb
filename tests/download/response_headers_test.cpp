/*
 * Table-driven checks of parseContentRange, and of feeding raw header lines one by one into
 * ResponseHeaders through addHeaderLine. The tests cover case-insensitive names and units,
 * trimming of spaces and CRLF, a full reset when a new status line arrives after a redirect, and
 * the rejection of conflicting or malformed values.
 */
#include "download/response_headers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace rf {
namespace {

// When valid is false, first, last and total are not checked; a "*" total is expected as -1.
struct RangeCase {
    const char* value;
    bool valid;
    int64_t first, last, total;
};

TEST(ResponseHeaders, ContentRangeValues)
{
    // Accepted cases show the unit is case-insensitive and surrounding spaces and CRLF are
    // trimmed; rejected cases require first ≤ last < total, digits only, a space after the unit,
    // and values that fit.
    const RangeCase cases[] = {
        {"bytes 0-99/1000", true, 0, 99, 1000},
        {"  BYTES   5-5/6\r\n", true, 5, 5, 6},
        {"bytes 0-99/*", true, 0, 99, -1},
        {"bytes 100-99/1000", false, 0, 0, 0},  // last before first
        {"bytes 0-1000/1000", false, 0, 0, 0},  // last at the total
        {"bytes */1000", false, 0, 0, 0},       // a refused range names no bytes
        {"bytes 0-99/", false, 0, 0, 0},
        {"bytes 0-99/1000x", false, 0, 0, 0},
        {"bytes -1-99/1000", false, 0, 0, 0},
        {"bytes=0-99/1000", false, 0, 0, 0},
        {"items 0-99/1000", false, 0, 0, 0},
        {"bytes 0-99999999999999999999/1000", false, 0, 0, 0},  // does not fit
        {"", false, 0, 0, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<ContentRange> range = parseContentRange(c.value);
        // ASSERT, so a wrongly empty result stops the case before the optional is dereferenced.
        ASSERT_EQ(range.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(range->first, c.first);
            EXPECT_EQ(range->last, c.last);
            EXPECT_EQ(range->total, c.total);
        }
    }
}

// Lines go in order into one fresh ResponseHeaders, each with its CRLF as it would arrive.
ResponseHeaders feed(std::initializer_list<const char*> lines)
{
    ResponseHeaders h;
    for (const char* line : lines)
        addHeaderLine(h, line);
    return h;
}

TEST(ResponseHeaders, LinesOfOneAnswer)
{
    // "none, Bytes" still counts as accepting ranges, since bytes appears in any case;
    // Last-Modified loses its surrounding spaces.
    const ResponseHeaders h = feed({"HTTP/1.1 206 Partial Content\r\n", "Content-Length: 100\r\n",
                                    "accept-ranges: none, Bytes\r\n", "Content-Range: bytes 0-99/500\r\n",
                                    "ETag: \"v1\"\r\n", "Last-Modified:  Sun, 06 Nov 1994 08:49:37 GMT \r\n", "\r\n"});
    EXPECT_EQ(h.status, 206);
    EXPECT_EQ(h.contentLength, 100);
    EXPECT_TRUE(h.acceptRanges);
    ASSERT_TRUE(h.contentRange);
    EXPECT_EQ(h.contentRange->total, 500);
    EXPECT_EQ(h.etag, "\"v1\"");
    EXPECT_EQ(h.lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(ResponseHeaders, NewStatusLineStartsOver)
{
    // The second status line clears everything from the redirect, including Location, ETag and
    // Accept-Ranges; an HTTP/2 status with a trailing space still parses.
    const ResponseHeaders h =
        feed({"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "ETag: \"old\"\r\n", "Accept-Ranges: bytes\r\n", "\r\n",
              "HTTP/2 200 \r\n", "content-length: 7\r\n", "\r\n"});
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.contentLength, 7);
    EXPECT_FALSE(h.acceptRanges);
    EXPECT_TRUE(h.etag.empty());
    EXPECT_TRUE(h.location.empty());
}

TEST(ResponseHeaders, DoubtfulLengthsAndStatus)
{
    // Differing Content-Length values give no length, a malformed one spoils a later valid one,
    // and equal repeats are accepted.
    EXPECT_FALSE(feed({"HTTP/1.1 200 OK\r\n", "Content-Length: 10\r\n", "Content-Length: 11\r\n"}).contentLength);
    EXPECT_FALSE(feed({"HTTP/1.1 200 OK\r\n", "Content-Length: 1x\r\n", "Content-Length: 10\r\n"}).contentLength);
    EXPECT_EQ(feed({"HTTP/1.1 200 OK\r\n", "Content-Length: 10\r\n", "Content-Length: 10\r\n"}).contentLength, 10);
    // The status must be exactly three digits ("2x0" and "2000" both give 0); a missing reason
    // phrase is fine.
    EXPECT_EQ(feed({"HTTP/1.1 2x0 OK\r\n"}).status, 0);
    EXPECT_EQ(feed({"HTTP/1.0 404\r\n"}).status, 404);
    EXPECT_EQ(feed({"HTTP/1.1 2000 OK\r\n"}).status, 0);
}

}  // namespace
}  // namespace rf
