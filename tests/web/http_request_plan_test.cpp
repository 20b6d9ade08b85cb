/*
 * Checks planHttpRequest, which turns a URL, a method number, optional cookie text, a caller
 * header block, a no-redirect switch and an optional proxy setting into a plan holding flags,
 * verb, host, port, path, header block, user agent and proxy list, all without connecting
 * anywhere. proxyForRequest then reads from a finished plan the proxy that request would go
 * through. Every test passes the arguments in the same order and varies one group of them.
 */
#include "web/http_request_plan.h"

#include <gtest/gtest.h>

namespace rf {
namespace {

// The three lines the planner supplies when the caller's block lacks them, in this order, joined
// by CRLF with no trailing break.
constexpr const char* kDefaultBlock =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";

TEST(HttpRequestPlan, FlagsSchemeHostPortAndPath)
{
    // Only the address of this empty string matters: passing it means cookies are supplied, and
    // the flag words then differ from the nullptr rows.
    const std::string noCookies;
    // The rows show the scheme matched without letter case and the host lowered, a URL with no
    // scheme treated as plain http on port 80, a missing path turned into "/", an explicit port
    // kept, and the query left inside the path.
    struct Case {
        const char* url;
        bool cookies;
        bool noRedirect;
        std::uint32_t flags;
        bool secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://example.com/a", false, false, 0x80004010, false, "example.com", 80, "/a"},
        {"https://example.com", false, false, 0x80800010, true, "example.com", 443, "/"},
        {"HTTPS://Example.COM:8443/x?y=1", false, false, 0x80800010, true, "example.com", 8443, "/x?y=1"},
        {"example.com/p?q", false, false, 0x80004010, false, "example.com", 80, "/p?q"},
        {"http://127.0.0.1:18080/channel", true, false, 0x80084010, false, "127.0.0.1", 18080, "/channel"},
        {"http://host.test/r", false, true, 0x80204010, false, "host.test", 80, "/r"},
        {"https://host.test/r", true, true, 0x80a80010, true, "host.test", 443, "/r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The trailing std::nullopt is the proxy setting, so none of these rows plans a proxy.
        const auto plan = planHttpRequest(c.url, 0, c.cookies ? &noCookies : nullptr, "", c.noRedirect, std::nullopt);
        EXPECT_EQ(plan.flags, c.flags);
        EXPECT_EQ(plan.secure, c.secure);
        EXPECT_EQ(plan.host, c.host);
        EXPECT_EQ(plan.port, c.port);
        EXPECT_EQ(plan.path, c.path);
    }
}

TEST(HttpRequestPlan, VerbAndBody)
{
    // Method 0 is a GET without a body and 1 is a POST with one; any other number, such as 2 or
    // -1, is planned as a GET that still sends a body.
    struct Case {
        int method;
        const char* verb;
        bool body;
    } cases[] = {{0, "GET", false}, {1, "POST", true}, {2, "GET", true}, {-1, "GET", true}};
    for (const Case& c : cases) {
        const auto plan = planHttpRequest("http://h/", c.method, nullptr, "", false, std::nullopt);
        EXPECT_EQ(plan.verb, c.verb) << c.method;
        EXPECT_EQ(plan.sendsBody, c.body) << c.method;
    }
}

TEST(HttpRequestPlan, HeaderBlock)
{
    // A non-empty cookie string adds a Cookie line after everything else, while an empty one adds
    // nothing, exactly like nullptr.
    const std::string sid = "sid=1";
    const std::string empty;
    // A default line is appended only when the caller's block lacks a line of that name; the
    // caller's own lines come first in their given order, so the last row gains only Accept.
    struct Case {
        const char* headers;
        const std::string* cookies;
        std::string block;
    } cases[] = {
        {"", nullptr, kDefaultBlock},
        {"", &empty, kDefaultBlock},
        {"", &sid, std::string(kDefaultBlock) + "\r\nCookie: sid=1"},
        {"Accept: text/html", nullptr,
         "Accept: text/html\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded"},
        {"X-Token: 7", nullptr, "X-Token: 7\r\n" + std::string(kDefaultBlock)},
        // The searches respect letter case.
        {"accept: text/html", nullptr, "accept: text/html\r\n" + std::string(kDefaultBlock)},
        {"Content-Type: text/plain\r\nAccept-Language: en", nullptr,
         "Content-Type: text/plain\r\nAccept-Language: en\r\nAccept: */*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        EXPECT_EQ(planHttpRequest("http://h/", 0, c.cookies, c.headers, false, std::nullopt).headerBlock, c.block);
    }
}

TEST(HttpRequestPlan, UserAgent)
{
    // A block with no user-agent line in any letter case keeps kDefaultUserAgent; otherwise the
    // value is trimmed and ends at the line break, and the single-line and lower-case rows both
    // get the text after the first colon.
    struct Case {
        const char* headers;
        const char* agent;
    } cases[] = {
        {"", kDefaultUserAgent},
        {"X-A: 1", kDefaultUserAgent},
        {"User-Agent:  Tablet/1 \r\nX-A: 1", "Tablet/1"},
        {"X-A: 1\r\nUser-Agent: Tablet/2\r\nX-B: 2", "Tablet/2"},
        // Nothing to cut out between the exact marker and a line break: the text after the first colon.
        {"User-Agent: Solo/3", "Solo/3"},
        {"user-agent: lower/4", "lower/4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planHttpRequest("http://h/", 0, nullptr, c.headers, false, std::nullopt).agent, c.agent) << c.headers;
}

TEST(HttpRequestPlan, ProxyList)
{
    // Without a proxy setting the access is direct with an empty list. Any supplied string selects
    // kAccessProxy; for a plain http URL a bare address is tagged "http=", for https it is used as
    // given. proxyForRequest returns the entry for the request's scheme or the bare address, and
    // an empty string when the list has nothing for that scheme, as in the last row.
    struct Case {
        const char* url;
        std::optional<std::string> proxyServer;
        int accessType;
        const char* list;
        const char* proxy;
    } cases[] = {
        {"http://h/", std::nullopt, kAccessDirect, "", ""},
        {"https://h/", std::nullopt, kAccessDirect, "", ""},
        {"http://h/", "127.0.0.1:3128", kAccessProxy, "http=127.0.0.1:3128", "127.0.0.1:3128"},
        {"https://h/", "127.0.0.1:3128", kAccessProxy, "127.0.0.1:3128", "127.0.0.1:3128"},
        // Supplied but empty still selects the proxy access type, with nothing to go through.
        {"http://h/", "", kAccessProxy, "http=", ""},
        {"https://h/", "http=p:1 https=q:2", kAccessProxy, "http=p:1 https=q:2", "q:2"},
        {"https://h/", "http=p:1", kAccessProxy, "http=p:1", ""},
    };
    for (const Case& c : cases) {
        // The "(none)" text only labels the trace for rows with no proxy setting.
        SCOPED_TRACE(std::string(c.url) + " " + c.proxyServer.value_or("(none)"));
        const auto plan = planHttpRequest(c.url, 0, nullptr, "", false, c.proxyServer);
        EXPECT_EQ(plan.accessType, c.accessType);
        EXPECT_EQ(plan.proxyList, c.list);
        EXPECT_EQ(proxyForRequest(plan), c.proxy);
    }
}

}  // namespace
}  // namespace rf
