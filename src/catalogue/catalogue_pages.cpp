/*
 * Turns catalogue pages into rows. Each page becomes one shared UTF-16 buffer, a pattern is run
 * over it with RegexMatcher, and each match's groups become a readable name (markup and entities
 * removed by htmlToText) and an address (siteBase plus the href with "&amp;" unescaped). The
 * system-text overloads only decode the text into units and call the units overloads. The paging
 * helpers build the addresses the list buttons load.
 */
#include "catalogue_pages.h"

#include "catalogue_patterns.h"

#include "regex/regex_matcher.h"
#include "web/codepage.h"
#include "web/html_text.h"
#include "web/text.h"

namespace rf {
namespace {

// An href as the page writes it is HTML: "&amp;" stands for "&", which the server expects.
std::string linkTarget(const std::string& href)
{
    // Example: "list?a=1&amp;b=2" becomes "list?a=1&b=2".
    return replaceText(href, "&amp;", "&");
}

// siteBase followed by the link target, in one string.
std::string linkAddress(const std::string& siteBase, const std::string& href)
{
    // Without "&amp;", the usual case, the address is built in a single allocation with no
    // intermediate copy of the href.
    if (href.find("&amp;") != std::string::npos)
        return siteBase + linkTarget(href);
    std::string address;
    address.reserve(siteBase.size() + href.size());
    address += siteBase;
    address += href;
    return address;
}

PageUnits pageFromAnsi(std::string_view text)
{
    // The system text is decoded once here and shared by every pattern run over the page.
    return std::make_shared<const std::u16string>(ansiToUnits(text));
}

}  // namespace

PageUnits pageFromUtf8(std::string_view body)
{
    // Goes from the site's UTF-8 directly to units, without building the system-text string first.
    return std::make_shared<const std::u16string>(utf8ToAnsiUnits(body));
}

std::vector<ChannelRow> parseChannelRows(const PageUnits& page, const std::string& siteBase)
{
    std::vector<ChannelRow> rows;
    // A null or empty page gives no rows, and the matcher is not run.
    if (!page || page->empty())
        return rows;
    RegexMatcher matcher;
    matcher.searchUnits(kChannelPattern, page);
    rows.reserve(static_cast<size_t>(matcher.matchCount()));
    // Matches and groups are numbered from 1. In the channel pattern, group 1 is the href and
    // group 2 is the name, so the row takes them in reverse order.
    for (int i = 1; i <= matcher.matchCount(); ++i)
        rows.push_back({htmlToText(matcher.groupText(i, 2)), linkAddress(siteBase, matcher.groupText(i, 1))});
    return rows;
}

std::vector<std::string> parseCategoryNames(const PageUnits& page)
{
    std::vector<std::string> names;
    if (!page || page->empty())
        return names;
    RegexMatcher matcher;
    matcher.searchUnits(kCategoryNamePattern, page);
    names.reserve(static_cast<size_t>(matcher.matchCount()));
    for (int i = 1; i <= matcher.matchCount(); ++i)
        names.push_back(htmlToText(matcher.groupText(i, 1)));
    return names;
}

std::vector<std::string> parseCategoryLinks(const PageUnits& page, const std::string& siteBase)
{
    std::vector<std::string> links;
    if (!page || page->empty())
        return links;
    RegexMatcher matcher;
    matcher.searchUnits(kCategoryLinkPattern, page);
    links.reserve(static_cast<size_t>(matcher.matchCount()));
    for (int i = 1; i <= matcher.matchCount(); ++i)
        links.push_back(linkAddress(siteBase, matcher.groupText(i, 1)));
    return links;
}

std::vector<SoundRow> parseSoundRows(const PageUnits& page, const std::string& siteBase)
{
    std::vector<SoundRow> rows;
    if (!page || page->empty())
        return rows;
    RegexMatcher matcher;
    matcher.searchUnits(kSoundPattern, page);
    rows.reserve(static_cast<size_t>(matcher.matchCount()));
    for (int i = 1; i <= matcher.matchCount(); ++i) {
        // In the sound pattern, group 1 is the title and group 2 is the href, the other way round
        // from channels.
        SoundRow row{htmlToText(matcher.groupText(i, 1)), linkAddress(siteBase, matcher.groupText(i, 2))};
        if (row.name.empty())
            row.name = lastPathSegment(row.address);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ChannelRow> parseChannelRows(const std::string& pageText, const std::string& siteBase)
{
    return parseChannelRows(pageFromAnsi(pageText), siteBase);
}

std::vector<std::string> parseCategoryNames(const std::string& pageText)
{
    return parseCategoryNames(pageFromAnsi(pageText));
}

std::vector<std::string> parseCategoryLinks(const std::string& pageText, const std::string& siteBase)
{
    return parseCategoryLinks(pageFromAnsi(pageText), siteBase);
}

std::vector<SoundRow> parseSoundRows(const std::string& pageText, const std::string& siteBase)
{
    return parseSoundRows(pageFromAnsi(pageText), siteBase);
}

std::string lastPathSegment(const std::string& address)
{
    // Query and fragment are cut first, so a slash inside "?x=/y" is never taken as part of the
    // path.
    std::string path = address.substr(0, address.find_first_of("?#"));
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || (slash > 0 && path[slash - 1] == '/'))
        return {};  // no path at all, only a host
    return path.substr(slash + 1);
}

std::string pagedAddress(const std::string& listAddress, const char* parameter, int pageNumber)
{
    return listAddress + parameter + std::to_string(pageNumber);
}

const char* nextCategoryPageParameter(const std::string& listAddress)
{
    return containsText(listAddress, "tag_id=") ? kChannelPageAmp : kChannelPageQuery;
}

}  // namespace rf
