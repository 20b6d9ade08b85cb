/*
 * Checks the URL helpers against tables of addresses. Each row gives an input and the host, port
 * and path that urlHost, urlPort and urlPath must return, or, in the second test, the trimmed host
 * for given options. A failing row prints its address.
 */
#include <gtest/gtest.h>

#include "web/url_parse.h"

namespace rf {
namespace {

TEST(UrlTest, HostPortPath)
{
    // The rows cover these cases: a missing scheme gives port 80 and path "/"; an upper-case
    // scheme and host are lowered while the path keeps its case; https defaults to 443; a
    // non-numeric port is read as 0; a fragment stays in the path; an address inside the query
    // takes over the host; user credentials yield host "user" and port 0.
    const struct {
        std::string address;
        std::string host;
        int port;
        std::string path;
    } cases[] = {
        {"example.com", "example.com", 80, "/"},
        {"HTTP://EXAMPLE.COM:8080/A/b?x=1", "example.com", 8080, "/A/b?x=1"},
        {"https://example.com", "example.com", 443, "/"},
        {"https://example.com:8443/p", "example.com", 8443, "/p"},
        {"http://example.com:abc/", "example.com", 0, "/"},
        {"http://example.com/a#top", "example.com", 80, "/a#top"},
        {"example.com/go?to=http://other.org/x", "other.org", 80, "/x"},
        {"http://user:pw@example.com/x", "user", 0, "/x"},
        {"HTTPS://Example.com/Q", "example.com", 443, "/Q"},
        {"http://www.example.com/a/b", "www.example.com", 80, "/a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlHost(c.address), c.host) << c.address;
        EXPECT_EQ(urlPort(c.address), c.port) << c.address;
        EXPECT_EQ(urlPath(c.address), c.path) << c.address;
    }
}

TEST(UrlTest, HostOptions)
{
    // With levels unset, the whole host is kept, or its last two labels under rootDomainOnly. A
    // given count keeps count plus two labels, one fewer under rootDomainOnly, capped at the
    // labels present. For example, 9 over v.w.x.y.z keeps all five. keepPort appends ":port".
    const struct {
        std::string address;
        bool rootDomainOnly;
        bool keepPort;
        std::optional<int> levels;
        std::string host;
    } cases[] = {
        {"http://a.b.c:8080/x", true, false, std::nullopt, "b.c"},
        {"http://a.b.c:8080/x", true, true, std::nullopt, "b.c:8080"},
        {"http://a.b.c:8080/x", false, true, std::nullopt, "a.b.c:8080"},
        {"http://localhost/x", true, false, std::nullopt, "localhost"},
        // Label-count mode over five labels.
        {"http://v.w.x.y.z/p", false, false, 0, "y.z"},
        {"http://v.w.x.y.z/p", true, false, 0, "z"},
        {"http://v.w.x.y.z/p", false, false, 1, "x.y.z"},
        {"http://v.w.x.y.z/p", true, false, 1, "y.z"},
        {"http://v.w.x.y.z/p", false, false, 2, "w.x.y.z"},
        {"http://v.w.x.y.z/p", true, false, 2, "x.y.z"},
        {"http://v.w.x.y.z/p", false, false, 9, "v.w.x.y.z"},
        {"https://v.w.x.y.z:81/p", false, true, 0, "y.z:81"},
        {"https://v.w.x.y.z:81/p", false, false, 0, "y.z"},
        {"x.y", false, false, 0, "x.y"},
        {"x.y", true, false, 0, "y"},
        {"solo", true, false, 0, "solo"},
        // An empty text is still a given level count.
        {"http://a.b.c/", false, false, std::nullopt, "a.b.c"},
    };
    for (const auto& c : cases) {
        // An unset level count prints as -99, so rows with and without a count stay apart in the
        // message.
        EXPECT_EQ(urlHost(c.address, c.rootDomainOnly, c.keepPort, c.levels), c.host)
            << c.address << " root " << c.rootDomainOnly << " port " << c.keepPort << " levels "
            << c.levels.value_or(-99);
    }
}

}  // namespace
}  // namespace rf
