#pragma once
#include <optional>
#include <string>

#include "download/download_failure.h"
#include "text.h"

namespace rf {

// One HTTP or HTTPS request; the complete body, empty when no request was made.
// In/out and out parameters are pointers that may be null; `cookies` and `proxyServer`
// count as supplied when given, even when empty.
Bytes httpRequest(const std::string& url, int method = 0, const std::string& postText = {},
                  std::string* cookies = nullptr, std::string* responseCookies = nullptr,
                  std::string* headers = nullptr, std::string* responseHeaders = nullptr, bool noRedirect = false,
                  Bytes* postBytes = nullptr, const std::optional<std::string>& proxyServer = std::nullopt);

// GET with every option at its default; the body up to its first zero byte, unconverted.
std::string fetchPage(const std::string& url);

// Bounds of one page fetch: time to connect, time for the whole exchange, size of the body.
struct FetchLimits {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    size_t maxBytes = 16u << 20;
};

struct PageFetch {
    bool ok = false;
    long status = 0;    // the HTTP status of the last response, 0 when none arrived
    std::string body;   // bytes as served
    std::string error;  // why it failed, system text fit for a label ("连接超时", "HTTP 404", ...)
    FailureKind kind = FailureKind::None;  // why it failed, for a program to decide on
    int64_t retryAfterSeconds = -1;        // a failed status's Retry-After, -1 when none
};

// A GET as fetchPage makes it (same cookie store, headers and redirect rules), within
// `limits`; a status of 400 or more is a failure.
PageFetch fetchPageWithin(const std::string& url, const FetchLimits& limits = {});

}  // namespace rf
