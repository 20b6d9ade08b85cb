#pragma once
#include <optional>
#include <string>

#include "text.h"

namespace rf {

// One HTTP or HTTPS request; the complete body, empty when no request was made.
// In/out and out parameters are pointers that may be null; `cookies` and `proxyServer`
// count as supplied when given, even when empty.
Bytes httpRequest(const std::string& url, int method = 0, const std::string& postText = {},
                  std::string* cookies = nullptr, std::string* responseCookies = nullptr,
                  std::string* headers = nullptr, std::string* responseHeaders = nullptr,
                  bool noRedirect = false, Bytes* postBytes = nullptr,
                  const std::optional<std::string>& proxyServer = std::nullopt);

// GET with every option at its default; the body up to its first zero byte, unconverted.
std::string fetchPage(const std::string& url);

}  // namespace rf
