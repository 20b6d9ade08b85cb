/*
 * Exercises httpRequest and fetchPage against local servers. RawHttpServer records each request's
 * head and body and answers with a scripted response, while LocalHttpServer serves httplib routes,
 * over TLS when given certificate files. The tests check the exact header lines sent, verbs and
 * bodies, the response headers and Set-Cookie values written back into caller strings, the
 * fixed-size fill when header text is too long, zero bytes and large bodies, redirects,
 * certificate checks through setHttpCaBundle, the process-wide cookie store and proxies. Every
 * fixture empties that store in SetUp, because it outlives single calls.
 */
#include "web/http_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/local_http_server.h"
#include "support/closed_port.h"
#include "support/cookie_store_reset.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "web/http_request_plan.h"
#include "web/http_ca_bundle.h"
#include "web/text.h"

namespace rf {
namespace {

using test::LocalHttpServer;
using test::RawHttpServer;
using test::RawRequest;
using test::rawResponse;

std::string okResponse(const RawRequest&)
{
    // A 200 answer with body "ok" and no extra headers, whatever was asked.
    return rawResponse("200 OK", {}, "ok");
}

// Expects a head ending in the CRLF CRLF that closes it: those four characters are cut off, the
// rest is split on CRLF and the request line is dropped, leaving the header lines in the order
// they were sent.
std::vector<std::string> headLines(const std::string& head)
{
    auto lines = splitText(head.substr(0, head.size() - 4), "\r\n");
    lines.erase(lines.begin());  // the request line
    return lines;
}

// Every test starts with an empty process-wide cookie store: a cookie that another test left
// for 127.0.0.1 would be sent along with this one's requests.
class HttpRequest : public ::testing::Test {
protected:
    void SetUp() override { test::clearCookieStore(); }
};

// Counts entries under /proc/self/fd, the Linux listing of this process's open descriptors; only
// differences between two counts are used.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(HttpRequest, HeaderBlockArrivesExactly)
{
    RawHttpServer server(okResponse);
    ASSERT_TRUE(server.listening());
    // The Host line carries the port the server picked, so it is built at run time instead of in
    // the table.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    const std::string sid = "sid=1";
    struct Case {
        std::optional<std::string> headers;
        const std::string* cookies;
        std::vector<std::string> expected;  // every header line after the request line, in order
    } cases[] = {
        {std::nullopt,
         nullptr,
         {host, std::string("User-Agent: ") + kDefaultUserAgent, "Accept: */*", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded"}},
        {"Accept: text/html",
         nullptr,
         {host, std::string("User-Agent: ") + kDefaultUserAgent, "Accept: text/html", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded"}},
        {"X-Token: abc\r\nUser-Agent: Tablet/7",
         nullptr,
         {host, "X-Token: abc", "User-Agent: Tablet/7", "Accept: */*", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded"}},
        {std::nullopt,
         &sid,
         {host, std::string("User-Agent: ") + kDefaultUserAgent, "Accept: */*", "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded", "Cookie: sid=1"}},
    };
    // One server records every request in arrival order, so case i is read back as request i.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // The header string is in and out: the case's value is copied in, and after the call it
        // holds the block that was actually sent.
        std::string headers = c.headers.value_or("");
        std::string cookies = c.cookies ? *c.cookies : "";
        const Bytes body =
            httpRequest(server.baseUrl() + "/page?q=1", 0, {}, c.cookies ? &cookies : nullptr, nullptr, &headers);
        EXPECT_EQ(body, "ok");
        const RawRequest request = server.requests().at(i);
        EXPECT_TRUE(request.head.starts_with("GET /page?q=1 HTTP/1.1\r\n")) << request.head;
        EXPECT_EQ(headLines(request.head), c.expected);
        EXPECT_EQ(request.body, "");
        // The caller's variable holds the block that was sent: every line but Host and the
        // agent that libcurl adds when the block has none.
        std::vector<std::string> blockLines(c.expected.begin() + 1, c.expected.end());
        // The default agent line sits right after Host, so it is the first line left; a caller's
        // own User-Agent line belongs to the block and stays.
        if (!containsText(c.headers.value_or(""), "User-Agent"))
            blockLines.erase(blockLines.begin());
        EXPECT_EQ(headers, joinText(blockLines, "\r\n"));
    }
}

TEST_F(HttpRequest, VerbAndBody)
{
    RawHttpServer server(okResponse);
    // Method 0 sends nothing even when post text is given; 1 posts the text, but non-empty
    // postBytes wins over it, zero byte included; 2 is a GET that still carries the text as its
    // body.
    struct Case {
        int method;
        std::string postText;
        Bytes postBytes;
        const char* requestLine;
        Bytes sentBody;
    } cases[] = {
        {0, "ignored", "", "GET / HTTP/1.1", ""},
        {1, "a=1&b=2", "", "POST / HTTP/1.1", "a=1&b=2"},
        {1, "unused", Bytes("raw\0bytes", 9), "POST / HTTP/1.1", Bytes("raw\0bytes", 9)},
        {2, "x=9", "", "GET / HTTP/1.1", "x=9"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Case c = cases[i];
        SCOPED_TRACE(i);
        // A fresh copy each round, because httpRequest may write into it.
        Bytes postBytes = c.postBytes;
        EXPECT_EQ(httpRequest(server.baseUrl() + "/", c.method, c.postText, nullptr, nullptr, nullptr, nullptr, false,
                              &postBytes),
                  "ok");
        const RawRequest request = server.requests().at(i);
        EXPECT_TRUE(request.head.starts_with(std::string(c.requestLine) + "\r\n")) << request.head;
        EXPECT_EQ(request.body, c.sentBody);
        // A sent body that came from postText is written back into postBytes.
        EXPECT_EQ(postBytes, c.method == 0 ? c.postBytes : c.sentBody);
    }
}

TEST_F(HttpRequest, ResponseHeadersAndCookies)
{
    // The two header names arrive in odd letter cases so the test can see them written back as
    // "Set-Cookie".
    const std::string head = "HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nSET-COOKIE: b=2\r\nContent-Length: 2\r\n"
                             "Connection: close\r\n\r\n";
    RawHttpServer server([&](const RawRequest&) { return head + "ok"; });

    // The stale value must be replaced, not extended: responseCookies ends as the name=value pairs
    // without attributes, joined by "; ".
    std::string responseCookies = "stale";
    std::string responseHeaders;
    EXPECT_EQ(httpRequest(server.baseUrl() + "/", 0, {}, nullptr, &responseCookies, nullptr, &responseHeaders), "ok");
    EXPECT_EQ(responseHeaders, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nContent-Length: 2\r\n"
                               "Connection: close\r\n\r\n");
    EXPECT_EQ(responseCookies, "a=1; b=2");

    // Supplied cookies: the merge runs, and the response's cookie text loses its spaces.
    std::string cookies;
    httpRequest(server.baseUrl() + "/", 0, {}, &cookies, &responseCookies);
    EXPECT_EQ(responseCookies, "a=1;b=2");
    EXPECT_EQ(cookies, "a=1; b=2");
}

TEST_F(HttpRequest, SuppliedCookieIsReplacedByTheResponse)
{
    // The supplied value is what goes out, then the response's cookie of the same name replaces it
    // in the caller's string.
    RawHttpServer server([](const RawRequest&) { return rawResponse("200 OK", {"Set-Cookie: sid=2; path=/"}, ""); });
    std::string cookies = "sid=1";
    std::string responseCookies;
    httpRequest(server.baseUrl() + "/", 0, {}, &cookies, &responseCookies);
    EXPECT_TRUE(containsText(server.requests().at(0).head, "\r\nCookie: sid=1\r\n"));
    EXPECT_EQ(cookies, "sid=2");
    EXPECT_EQ(responseCookies, "sid=2");
}

TEST_F(HttpRequest, HeaderBlockThatDoesNotFitLeavesSpaces)
{
    // Status line, one padded header line, Content-Length, Connection, blank line.
    auto responseOfSize = [](std::size_t total) {
        const std::string fixed = "HTTP/1.1 200 OK\r\nSet-Cookie: big=1\r\nX-Pad: \r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n";
        // fixed is the same text with an empty pad, so the difference gives the pad length; the
        // ASSERT below confirms the total.
        std::string pad(total - fixed.size(), 'p');
        return "HTTP/1.1 200 OK\r\nSet-Cookie: big=1\r\nX-Pad: " + pad +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    for (const std::size_t size : {std::size_t(4999), std::size_t(5000)}) {
        SCOPED_TRACE(size);
        const std::string response = responseOfSize(size);
        ASSERT_EQ(response.size(), size);
        RawHttpServer server([&](const RawRequest&) { return response; });
        std::string responseHeaders;
        std::string responseCookies;
        httpRequest(server.baseUrl() + "/", 0, {}, nullptr, &responseCookies, nullptr, &responseHeaders);
        if (size == 4999) {
            EXPECT_EQ(responseHeaders, response);
            EXPECT_EQ(responseCookies, "big=1");
        } else {
            EXPECT_EQ(responseHeaders, std::string(5000, ' '));
            EXPECT_EQ(responseCookies, "");
        }
    }
}

TEST_F(HttpRequest, ZeroByteInBody)
{
    LocalHttpServer server;
    server.server().Get("/z", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string("ab\0cd", 5), "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    // httpRequest returns every body byte, zero included, while fetchPage stops at the first zero
    // and gives "ab".
    EXPECT_EQ(httpRequest(server.baseUrl() + "/z"), Bytes("ab\0cd", 5));
    EXPECT_EQ(fetchPage(server.baseUrl() + "/z"), "ab");
}

TEST_F(HttpRequest, LargeBodyArrivesWhole)
{
    std::string big(10 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    LocalHttpServer server;
    server.server().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(big, "application/octet-stream");
    });
    ASSERT_TRUE(server.start());
    const Bytes body = httpRequest(server.baseUrl() + "/big");
    EXPECT_EQ(body.size(), big.size());
    // Inside EXPECT_TRUE a failure reports only the expression, not the two 10 MiB values.
    EXPECT_TRUE(body == big);
}

TEST_F(HttpRequest, UnreachableHostGivesEmptyBytesAndLeavesNothingOpen)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x";
    fetchPage(url);  // the first call sets up the process-wide parts
    // Counted after the first call, so descriptors opened once per process are already in the
    // baseline.
    const std::size_t before = openDescriptors();
    std::string headers;
    std::string responseHeaders;
    std::string responseCookies = "stale";
    EXPECT_EQ(httpRequest(url, 0, {}, nullptr, &responseCookies, &headers, &responseHeaders), "");
    // A failed connection leaves no descriptor open.
    EXPECT_EQ(openDescriptors(), before);
    // The block was built, and the header query found nothing.
    EXPECT_EQ(headers, "Accept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
    // No response at all also yields the 5000-space fill, and the stale cookie text is cleared.
    EXPECT_EQ(responseHeaders, std::string(5000, ' '));
    EXPECT_EQ(responseCookies, "");
}

TEST_F(HttpRequest, NoHostMakesNoRequestAndChangesNothing)
{
    std::string headers = "X: 1";
    std::string responseHeaders = "untouched";
    std::string cookies = "c=1";
    // A URL with no host returns empty bytes at once, and every in/out string stays as given.
    EXPECT_EQ(httpRequest("", 0, {}, &cookies, nullptr, &headers, &responseHeaders), "");
    EXPECT_EQ(headers, "X: 1");
    EXPECT_EQ(responseHeaders, "untouched");
    EXPECT_EQ(cookies, "c=1");
}

TEST_F(HttpRequest, RedirectFollowedOrNot)
{
    LocalHttpServer server;
    server.server().Get("/from", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/to");
        response.set_content("moved", "text/plain");
    });
    server.server().Get("/to", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    ASSERT_TRUE(server.start());
    struct Case {
        bool noRedirect;
        const char* body;
        const char* statusLine;
    } cases[] = {{false, "arrived", "HTTP/1.1 200 OK\r\n"}, {true, "moved", "HTTP/1.1 302 Found\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noRedirect);
        std::string responseHeaders;
        EXPECT_EQ(
            httpRequest(server.baseUrl() + "/from", 0, {}, nullptr, nullptr, nullptr, &responseHeaders, c.noRedirect),
            c.body);
        EXPECT_TRUE(responseHeaders.starts_with(c.statusLine)) << responseHeaders;
    }
}

class HttpsTest : public ::testing::Test {
protected:
    // Key generation is slow: one CA and server certificate for the whole suite.
    static void SetUpTestSuite()
    {
        // A raw pointer, so the folder holding the files lives from SetUpTestSuite until
        // TearDownTestSuite deletes it.
        folder = new test::TempDir;
        certificates = test::makeTestCertificates(folder->path());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        test::clearCookieStore();
        // If certificate making failed, every test in the suite stops here.
        ASSERT_TRUE(certificates.ok);
        // Each test gets its own TLS server, so routes one test adds are gone in the next.
        secure = std::make_unique<LocalHttpServer>(certificates.certFile.string(), certificates.keyFile.string());
        secure->server().Get("/secret", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret", "text/plain");
        });
        ASSERT_TRUE(secure->start());
    }
    // Resets the CA bundle a test may have set, so the next test starts without it.
    void TearDown() override { setHttpCaBundle({}); }

    static inline test::TempDir* folder = nullptr;
    static inline test::TestCertificates certificates;
    std::unique_ptr<LocalHttpServer> secure;
};

TEST_F(HttpsTest, CertificateIsVerified)
{
    EXPECT_EQ(fetchPage(secure->baseUrl() + "/secret"), "");  // signed by a CA nobody trusts
    setHttpCaBundle(certificates.caFile.string());
    EXPECT_EQ(fetchPage(secure->baseUrl() + "/secret"), "secret");
}

TEST_F(HttpsTest, PlainRedirectToHttpsIsFollowed)
{
    setHttpCaBundle(certificates.caFile.string());
    LocalHttpServer plain;
    const std::string target = secure->baseUrl() + "/secret";
    plain.server().Get("/up",
                       [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(target); });
    ASSERT_TRUE(plain.start());
    // An http page redirecting to https is followed, and the target is verified against the test
    // CA.
    EXPECT_EQ(fetchPage(plain.baseUrl() + "/up"), "secret");
}

TEST_F(HttpsTest, SecureRedirectToPlainHttpIsNotFollowed)
{
    setHttpCaBundle(certificates.caFile.string());
    LocalHttpServer plain;
    plain.server().Get("/down", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });
    ASSERT_TRUE(plain.start());
    const std::string target = plain.baseUrl() + "/down";
    secure->server().Get("/bounce",
                         [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(target); });
    // A redirect from https down to plain http is not followed: the plain server records no
    // request at all.
    EXPECT_NE(fetchPage(secure->baseUrl() + "/bounce"), "plain");
    EXPECT_TRUE(plain.requests().empty());
}

// The process-wide store, emptied before each test.
class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::clearCookieStore();
        // /set stores a cookie built from the n and v query values with Path=/; /echo returns the
        // Cookie header it received, so its body shows what the store sent.
        server.server().Get("/set", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Set-Cookie",
                                request.get_param_value("n") + "=" + request.get_param_value("v") + "; Path=/");
            response.set_content("set", "text/plain");
        });
        server.server().Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        ASSERT_TRUE(server.start());
    }
    LocalHttpServer server;
};

TEST_F(CookieStoreTest, KeptAcrossCallsAndLeftOutWhenCookiesAreSupplied)
{
    fetchPage(server.baseUrl() + "/set?n=kept1&v=v1");
    EXPECT_TRUE(containsText(fetchPage(server.baseUrl() + "/echo"), "kept1=v1"));

    // Own cookies: the store neither sends nor learns anything.
    std::string cookies = "own=1";
    std::string responseCookies;
    EXPECT_EQ(httpRequest(server.baseUrl() + "/echo", 0, {}, &cookies), "own=1");
    httpRequest(server.baseUrl() + "/set?n=learned2&v=v2", 0, {}, &cookies, &responseCookies);
    EXPECT_EQ(responseCookies, "learned2=v2");
    const std::string stored = fetchPage(server.baseUrl() + "/echo");
    EXPECT_TRUE(containsText(stored, "kept1=v1"));
    EXPECT_FALSE(containsText(stored, "learned2"));
}

TEST_F(CookieStoreTest, SharedByTwoThreadsAtOnce)
{
    constexpr int kRounds = 20;
    // One list per thread, so no vector is written by both threads.
    std::vector<std::string> failures[2];
    auto work = [&](int thread) {
        for (int i = 0; i < kRounds; ++i) {
            const std::string name = "t" + std::to_string(thread) + "r" + std::to_string(i);
            const std::string cookie = name + "=x";
            // Every cookie name is unique, so a read that misses its own cookie shows the store
            // lost a write from the two threads running at once.
            fetchPage(server.baseUrl() + "/set?n=" + name + "&v=x");
            if (!containsText(fetchPage(server.baseUrl() + "/echo"), cookie))
                failures[thread].push_back(cookie);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    EXPECT_TRUE(failures[0].empty());
    EXPECT_TRUE(failures[1].empty());
    // Each thread's cookies reached the other's requests too.
    const std::string all = fetchPage(server.baseUrl() + "/echo");
    // Round 19 is the last of the 20 rounds, so both threads' final cookies must still be stored.
    EXPECT_TRUE(containsText(all, "t0r19=x"));
    EXPECT_TRUE(containsText(all, "t1r19=x"));
}

TEST_F(HttpRequest, ProxyUsedForHttpAndEnvironmentIgnored)
{
    LocalHttpServer target;
    target.server().Get("/via", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("from target", "text/plain");
    });
    ASSERT_TRUE(target.start());
    // Forwards an absolute-form request to the target and hands its answer back.
    RawHttpServer proxy([&](const RawRequest& request) {
        const std::string prefix = "GET " + target.baseUrl();
        // Only an absolute-form request line naming the target is forwarded; anything else gets
        // 400.
        if (!request.head.starts_with(prefix))
            return rawResponse("400 Bad Request", {}, "");
        const std::string path =
            request.head.substr(prefix.size(), request.head.find(' ', prefix.size()) - prefix.size());
        // The target is fetched directly by httplib and its body returned with " via proxy"
        // appended, which shows the answer went through here.
        httplib::Client client("127.0.0.1", target.port());
        const auto answer = client.Get(path.c_str());
        return answer ? rawResponse("200 OK", {}, answer->body + " via proxy") : rawResponse("502 Bad Gateway", {}, "");
    });
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string url = target.baseUrl() + "/via";

    EXPECT_EQ(httpRequest(url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, proxyAddress),
              "from target via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests()[0].head.starts_with("GET " + url + " HTTP/1.1\r\n"));

    // Supplied but empty, or not supplied with proxy variables set: a direct connection.
    EXPECT_EQ(httpRequest(url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, std::string()),
              "from target");
    // Both spellings of the variable point at the proxy, yet fetchPage still goes direct and the
    // proxy count stays at one.
    setenv("http_proxy", ("http://" + proxyAddress).c_str(), 1);
    setenv("HTTP_PROXY", ("http://" + proxyAddress).c_str(), 1);
    EXPECT_EQ(fetchPage(url), "from target");
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

// Port 0 (no digits after the colon, or user information taken for a host) stands for the
// default port: 80, or 443 when secure.
TEST_F(HttpRequest, PortZeroMeansTheDefaultPort)
{
    // A RawHttpServer acting as the proxy sees the absolute-form request line, so it shows which
    // port the client used; no port written there means the default.
    RawHttpServer proxy(okResponse);
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    const struct {
        std::string url;
        std::string requestLine;
    } cases[] = {
        {"http://127.0.0.1:abc/p", "GET http://127.0.0.1/p HTTP/1.1\r\n"},
        {"http://127.0.0.1:/q", "GET http://127.0.0.1/q HTTP/1.1\r\n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(httpRequest(cases[i].url, 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, proxyAddress),
                  "ok");
        ASSERT_EQ(proxy.requests().size(), i + 1);
        const std::string head = proxy.requests()[i].head;
        EXPECT_TRUE(head.starts_with(cases[i].requestLine)) << head;
    }
}

}  // namespace
}  // namespace rf
