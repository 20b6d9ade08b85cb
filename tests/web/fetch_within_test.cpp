// A bounded page fetch against servers on 127.0.0.1: what counts as a page, and the few words
// that say why one did not arrive.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "support/local_http_server.h"
#include "support/gate.h"
#include "support/closed_port.h"
#include "web/codepage.h"
#include "web/http_request.h"

namespace rf {
namespace {

using test::LocalHttpServer;

// Runs each URL through fetchPageWithin with its limits and compares ok, status, body and reason.
// The reason comes in code page 936 and is compared as UTF-8.
TEST(FetchPageWithin, OutcomesAndReasons)
{
    // The gate holds /stall's handler until the end, so that request can only time out.
    test::Gate gate;
    LocalHttpServer server;
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        // The zero byte checks that the body is not cut at a NUL.
        res.set_content(std::string("ab\0cd", 5), "text/plain");
    });
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    server.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("", "text/plain");
    });
    server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
    server.server().Get("/stall", [&gate](const httplib::Request&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(server.start());
    const std::string base = server.baseUrl();

    struct Case {
        std::string url;
        FetchLimits limits;
        bool ok;
        long status;
        std::string body;
        std::string error;  // UTF-8
    };
    // small caps the body at 1000 bytes, below /big's 5000. quick waits only 300 ms for a
    // response.
    const FetchLimits small{10000, 30000, 1000};
    const FetchLimits quick{10000, 300, 1 << 20};
    const std::vector<Case> cases = {
        {base + "/page", {}, true, 200, std::string("ab\0cd", 5), ""},
        {base + "/moved", {}, true, 200, std::string("ab\0cd", 5), ""},
        {base + "/missing", {}, false, 404, "not here", "HTTP 404"},
        {base + "/broken", {}, false, 500, "", "HTTP 500"},
        {base + "/big", small, false, 200, "", "页面过大"},
        {base + "/big", {}, true, 200, std::string(5000, 'x'), ""},
        {base + "/stall", quick, false, 0, "", "响应超时"},
        {"http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x", {}, false, 0, "", "无法连接"},
        {"", {}, false, 0, "", "地址无效"},
        {"?EchoChannel_page=2", {}, false, 0, "", "地址无效"},
    };
    for (const Case& c : cases) {
        const PageFetch page = fetchPageWithin(c.url, c.limits);
        EXPECT_EQ(page.ok, c.ok) << c.url;
        EXPECT_EQ(page.status, c.status) << c.url;
        // The body is checked only where a success or a kept error body is expected.
        if (c.ok || !c.body.empty()) {
            EXPECT_EQ(page.body, c.body) << c.url;
        }
        EXPECT_EQ(ansiToUtf8(page.error), c.error) << c.url;
    }
    // Releasing the gate lets the stalled handler return before the server goes out of scope.
    gate.release();
}

// A cookie set through fetchPage is sent by fetchPageWithin, and both send the same agent and
// language headers.
TEST(FetchPageWithin, SharesCookiesAndHeadersWithFetchPage)
{
    LocalHttpServer server;
    server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "within=7; path=/");
        res.set_content("set", "text/plain");
    });
    server.server().Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie") + "|" + req.get_header_value("User-Agent") + "|" +
                            req.get_header_value("Accept-Language"),
                        "text/plain");
    });
    ASSERT_TRUE(server.start());
    EXPECT_EQ(fetchPage(server.baseUrl() + "/set"), "set");
    const PageFetch page = fetchPageWithin(server.baseUrl() + "/echo");
    ASSERT_TRUE(page.ok);
    // /echo answers with the cookie, agent and language joined by "|". The MSIE 9 agent and zh-cn
    // are the headers fetchPage sends as well.
    EXPECT_EQ(page.body, "within=7|Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)|zh-cn");
}

}  // namespace
}  // namespace rf
