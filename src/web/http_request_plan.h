#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rf {

// Request flags, with the values the original WinINet request used.
inline constexpr std::uint32_t kFlagReload = 0x80000000;
inline constexpr std::uint32_t kFlagNeedFile = 0x00000010;
inline constexpr std::uint32_t kFlagNoCookies = 0x00080000;
inline constexpr std::uint32_t kFlagNoAutoRedirect = 0x00200000;
inline constexpr std::uint32_t kFlagSecure = 0x00800000;
inline constexpr std::uint32_t kFlagIgnoreRedirectToHttps = 0x00004000;

inline constexpr int kAccessDirect = 1;
inline constexpr int kAccessProxy = 3;

inline constexpr const char* kDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Every decision of one request, made before anything touches the network.
struct HttpRequestPlan {
    std::string verb;
    bool secure = false;
    std::string agent;
    int accessType = kAccessDirect;
    std::string proxyList;  // WinINet form: "http=host:port", or a plain list
    std::string host;
    int port = 80;
    std::string path;
    std::uint32_t flags = 0;
    std::string headerBlock;  // lines joined by "\r\n", no trailing line break
    bool sendsBody = false;
};

// `cookies` null: the caller supplied none. `headers` is the caller's extra header text.
HttpRequestPlan planHttpRequest(std::string_view url, int method, const std::string* cookies, std::string_view headers,
                                bool noRedirect, const std::optional<std::string>& proxyServer);

// The proxy the plan's request goes through, as a libcurl proxy address; empty: none.
std::string proxyForRequest(const HttpRequestPlan& plan);

}  // namespace rf
