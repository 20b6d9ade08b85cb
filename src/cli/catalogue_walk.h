#pragma once
#include <functional>
#include <string>
#include <vector>

#include "web/http_request.h"

namespace rf {

// A sound found behind an address (system text, as the window's sound list holds it).
struct FoundSound {
    std::string name;
    std::string address;
};

enum class AddressKind { Sound, Category, Channel, Unknown };

struct Walk {
    AddressKind kind = AddressKind::Unknown;
    std::vector<FoundSound> sounds;
    std::string error;  // UTF-8: why the address gave no list
};

// Fetches one page (a UTF-8 address) as the window's lists fetch theirs.
using PageFetcher = std::function<PageFetch(const std::string& address)>;
// Told each page address before it is fetched; false stops the walk (an interruption).
using WalkProgress = std::function<bool(const std::string& address)>;

// What an address of the site holds, read with the catalogue's own readers: a category (its
// sound pages, as the window pages the sound list, `pages` of them or all when 0), a channel
// (its category pages as the window pages the category list, then each category), or a sound
// page (named by its title, as a single download is). Anything else is an error.
Walk walkAddress(const std::string& address, const std::string& siteBase, int pages, const PageFetcher& fetch,
                 const WalkProgress& progress = {});

// The list address the window pages from: the address without a page parameter of its own.
std::string listAddressOf(const std::string& address);

}  // namespace rf
