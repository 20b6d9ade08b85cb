/*
 * Parses an address with libcurl's URL API into a DownloadAddress, accepting only absolute http,
 * https or ftp addresses that have a host. It keeps the normalised URL, the lower-case scheme, the
 * decoded path, whether a user was given, and a copy without user and password for messages.
 * extensionListed compares the path's last extension with a "|"-separated list, ignoring case.
 */
#include "download_address.h"

#include <curl/curl.h>

#include <memory>

namespace rf {
namespace {

// Lets unique_ptr free the handle with curl_url_cleanup on every return.
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies the text and frees libcurl's buffer; nullopt when the part is absent or reading fails.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::optional<DownloadAddress> parseDownloadAddress(const std::string& address)
{
    // Only absolute addresses: "mailto:x@y" must not pass as a host "mailto".
    if (address.find("://") == std::string::npos)
        return std::nullopt;
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url)
        return std::nullopt;
    // Any scheme may parse, so the test below decides which schemes pass.
    const unsigned setFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), setFlags) != CURLUE_OK)
        return std::nullopt;
    DownloadAddress result;
    result.scheme = lower(part(url.get(), CURLUPART_SCHEME, 0).value_or(""));
    if (result.scheme != "http" && result.scheme != "https" && result.scheme != "ftp")
        return std::nullopt;
    if (part(url.get(), CURLUPART_HOST, 0).value_or("").empty())
        return std::nullopt;
    auto full = part(url.get(), CURLUPART_URL, 0);
    if (!full)
        return std::nullopt;
    result.url = *full;
    result.path = part(url.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    result.hasUser = part(url.get(), CURLUPART_USER, 0).has_value();
    // The normalised url is read above, before user and password are cleared here.
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    result.shown = part(url.get(), CURLUPART_URL, 0).value_or(std::string());
    return result;
}

bool extensionListed(const std::string& path, const std::string& extensionList)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot in a directory name, as in "/a.b/c", gives no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string ext = lower(path.substr(dot));
    size_t start = 0;
    // For path "x/Song.OGG" and list ".mp3|.ogg", ext is ".ogg"; ".mp3" fails, start moves to 5,
    // and ".ogg" matches.
    while (start <= extensionList.size()) {
        size_t bar = extensionList.find('|', start);
        if (bar == std::string::npos)
            bar = extensionList.size();
        if (lower(extensionList.substr(start, bar - start)) == ext)
            return true;
        start = bar + 1;
    }
    return false;
}

}  // namespace rf
