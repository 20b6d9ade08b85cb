#include "catalogue_pages.h"

#include "regex/regex_matcher.h"
#include "web/text.h"

namespace rf {
namespace {

const char* const kChannelPattern = R"re(<li class=""><a href="(.*?)">.*?(.{1,60}?)</a>)re";
const char* const kCategoryNamePattern = R"re(<span class="channel-name">(.{1,60}?)</span>)re";
const char* const kCategoryLinkPattern = R"re(<a class="" href="(.{1,60}?)">)re";
const char* const kSoundPattern = R"re(title="(.*?)" href=".*?(.{1,60}?)">)re";

}  // namespace

std::vector<ChannelRow> parseChannelRows(const std::string& pageText, const std::string& siteBase)
{
    std::vector<ChannelRow> rows;
    if (pageText.empty())
        return rows;
    RegexMatcher matcher;
    matcher.search(kChannelPattern, pageText);
    for (int i = 1; i <= matcher.matchCount(); ++i)
        rows.push_back({matcher.groupText(i, 2), siteBase + matcher.groupText(i, 1)});
    return rows;
}

std::vector<std::string> parseCategoryNames(const std::string& pageText)
{
    std::vector<std::string> names;
    if (pageText.empty())
        return names;
    RegexMatcher matcher;
    matcher.search(kCategoryNamePattern, pageText);
    for (int i = 1; i <= matcher.matchCount(); ++i)
        names.push_back(matcher.groupText(i, 1));
    return names;
}

std::vector<std::string> parseCategoryLinks(const std::string& pageText, const std::string& siteBase)
{
    std::vector<std::string> links;
    if (pageText.empty())
        return links;
    RegexMatcher matcher;
    matcher.search(kCategoryLinkPattern, pageText);
    for (int i = 1; i <= matcher.matchCount(); ++i)
        links.push_back(siteBase + matcher.groupText(i, 1));
    return links;
}

std::vector<SoundRow> parseSoundRows(const std::string& pageText, const std::string& siteBase)
{
    std::vector<SoundRow> rows;
    if (pageText.empty())
        return rows;
    RegexMatcher matcher;
    matcher.search(kSoundPattern, pageText);
    for (int i = 1; i <= matcher.matchCount(); ++i)
        rows.push_back({matcher.groupText(i, 1), siteBase + matcher.groupText(i, 2)});
    return rows;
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
