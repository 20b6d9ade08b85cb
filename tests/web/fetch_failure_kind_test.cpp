// Why a bounded page fetch failed, as a kind a program can decide on.
#include <gtest/gtest.h>

#include <ctime>

#include "support/closed_port.h"
#include "support/local_http_server.h"
#include "web/http_request.h"

namespace rf {
namespace {

// Each handler produces one kind of outcome. The table maps each URL to the expected kind and the
// allowed range of Retry-After seconds.
TEST(FetchPageWithin, FailureKinds)
{
    test::LocalHttpServer server;
    server.server().Get("/page",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content("page", "text/plain"); });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.server().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_header("Retry-After", "9");
    });
    server.server().Get("/limited", [](const httplib::Request&, httplib::Response& res) {
        // Retry-After is given as an HTTP date two minutes ahead. The case accepts 60 to 121
        // seconds to leave room for rounding and elapsed test time.
        const std::time_t when = std::time(nullptr) + 120;
        std::tm tm{};
        gmtime_r(&when, &tm);
        char date[64];
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        res.status = 429;
        res.set_header("Retry-After", date);
    });
    server.server().Get("/stall", [&server](const httplib::Request&, httplib::Response& res) {
        // The handler waits 5000 ms, well past the 500 ms limit used below, so the fetch times
        // out.
        server.pause(5000);
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.start());
    const std::string base = server.baseUrl();

    struct Case {
        std::string url;
        FailureKind kind;
        // Bounds of -1 and -1 mean no Retry-After is reported.
        int64_t retryAfterAtLeast;
        int64_t retryAfterAtMost;
    };
    const std::vector<Case> cases = {
        {base + "/page", FailureKind::None, -1, -1},
        {base + "/missing", FailureKind::HttpStatus, -1, -1},
        {base + "/busy", FailureKind::HttpStatus, 9, 9},
        {base + "/limited", FailureKind::HttpStatus, 60, 121},
        {base + "/stall", FailureKind::TimedOut, -1, -1},
        {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x", FailureKind::ConnectionRefused, -1, -1},
        {"http://nowhere.invalid/x", FailureKind::HostNotFound, -1, -1},
        // A TLS client speaking to a plain HTTP server.
        {"https://127.0.0.1:" + std::to_string(server.port()) + "/page", FailureKind::Tls, -1, -1},
    };
    for (const Case& c : cases) {
        // The second limit, 500, is the response wait that /stall exceeds. The third caps the body
        // at 1 MiB.
        const PageFetch page = fetchPageWithin(c.url, {10000, 500, 1 << 20});
        EXPECT_EQ(page.kind, c.kind) << c.url;
        // ok is true exactly when no failure kind is reported.
        EXPECT_EQ(page.ok, c.kind == FailureKind::None) << c.url;
        EXPECT_GE(page.retryAfterSeconds, c.retryAfterAtLeast) << c.url;
        EXPECT_LE(page.retryAfterSeconds, c.retryAfterAtMost) << c.url;
    }
}

}  // namespace
}  // namespace rf
