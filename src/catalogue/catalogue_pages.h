#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Reading the site's catalogue pages (system text) into rows, and building the addresses
// that page through them. Plain values in and out. Names are as a person reads them (markup
// removed, entities decoded); an address is the link target with "&amp;" read as "&", as a
// browser would follow it.

struct ChannelRow {
    std::string name;
    std::string address;  // siteBase followed directly by the link target
};
struct SoundRow {
    std::string name;     // the sound page's last path segment when the title reads as nothing
    std::string address;  // siteBase followed directly by the (last 60 characters of the) href
};

// A page as the patterns read it: the UTF-16 units of its system text, decoded once and
// shared by every pattern run over it.
using PageUnits = std::shared_ptr<const std::u16string>;
// A page as the site sends it (UTF-8, up to a zero byte): the units of utf8ToAnsi(body),
// made without the system text between.
PageUnits pageFromUtf8(std::string_view body);

std::vector<ChannelRow> parseChannelRows(const PageUnits& page, const std::string& siteBase);
std::vector<std::string> parseCategoryNames(const PageUnits& page);
std::vector<std::string> parseCategoryLinks(const PageUnits& page, const std::string& siteBase);
std::vector<SoundRow> parseSoundRows(const PageUnits& page, const std::string& siteBase);
// The same over a page in system text.
std::vector<ChannelRow> parseChannelRows(const std::string& pageText, const std::string& siteBase);
std::vector<std::string> parseCategoryNames(const std::string& pageText);
std::vector<std::string> parseCategoryLinks(const std::string& pageText, const std::string& siteBase);
std::vector<SoundRow> parseSoundRows(const std::string& pageText, const std::string& siteBase);

// The last segment of an address's path, without query, fragment or a trailing "/".
std::string lastPathSegment(const std::string& address);

inline constexpr const char* kChannelPagePath = "/channel";
inline constexpr const char* kChannelPageAmp = "&EchoChannel_page=";
inline constexpr const char* kChannelPageQuery = "?EchoChannel_page=";
inline constexpr const char* kSoundPageQuery = "?EchoSound_page=";

// `listAddress` followed by the parameter literal and the page number in decimal.
std::string pagedAddress(const std::string& listAddress, const char* parameter, int pageNumber);
// The separator for the next category page: "&EchoChannel_page=" when the address holds
// "tag_id=" (letter case significant), else "?EchoChannel_page=".
const char* nextCategoryPageParameter(const std::string& listAddress);

}  // namespace rf
