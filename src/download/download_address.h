#pragma once
#include <optional>
#include <string>

namespace rf {

// An address the engine can fetch: http, https or ftp with a host.
struct DownloadAddress {
    std::string url;     // normalised, ready for libcurl
    std::string scheme;  // lower case
    std::string path;    // decoded path, for the file's extension
    bool hasUser = false;
    std::string shown;  // url without user and password, for messages
};

std::optional<DownloadAddress> parseDownloadAddress(const std::string& address);
// True when the extension of path (case-insensitive) is one of the "|"-separated list.
bool extensionListed(const std::string& path, const std::string& extensionList);

}  // namespace rf
