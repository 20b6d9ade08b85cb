/*
 * Works out what a site address holds and collects its sounds, paging as the window's lists do.
 * walkAddress fetches the address once and tries it as a sound list, then a category list, then a
 * single sound page. It hands lists to walkCategory or walkChannel from the address without its
 * page parameter. A false from progress stops a walk with no error, a failed fetch stops it with
 * one, and sounds found before either stop stay in the Walk.
 */
#include "catalogue_walk.h"

#include <set>

#include "batch/single_download.h"
#include "catalogue/catalogue_pages.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

// Past this many pages a list is taken to be a site that answers every page number with the
// same page; the window's user would stop paging long before.
constexpr int kPageLimit = 2000;

// Converts the fetched body to system text, the form the row parsers and the system-text site base
// share.
std::string pageText(const PageFetch& page)
{
    return utf8ToAnsi(untilZero(page.body));
}

std::string fetchError(const std::string& address, const PageFetch& page)
{
    return "cannot read " + address + ": " + ansiToUtf8(page.error);
}

// Only addresses are compared, in order: a site that answers every page number with the same page
// gives equal lists.
bool sameSounds(const std::vector<SoundRow>& a, const std::vector<SoundRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].address != b[i].address)
            return false;
    return true;
}

// The sound list's pages from the first, as the window's "下一页" takes them: until a page
// without sounds (or one that repeats the page before), or `pages` of them.
bool walkCategory(const std::string& listAddress, const std::string& siteBase, int pages, const PageFetcher& fetch,
                  const WalkProgress& progress, Walk& walk)
{
    std::vector<SoundRow> previous;
    // A pages value of 0 leaves kPageLimit as the only bound.
    for (int page = 1; page <= kPageLimit && (pages == 0 || page <= pages); ++page) {
        const std::string address = pagedAddress(listAddress, kSoundPageQuery, page);
        if (progress && !progress(address))
            return false;
        const PageFetch fetched = fetch(address);
        if (!fetched.ok) {
            walk.error = fetchError(address, fetched);
            return false;
        }
        std::vector<SoundRow> rows = parseSoundRows(pageText(fetched), siteBase);
        // An empty page, or a repeat of the page before, ends the list as a success.
        if (rows.empty() || sameSounds(rows, previous))
            break;
        for (const SoundRow& row : rows)
            walk.sounds.push_back({row.name, row.address});
        previous = std::move(rows);
    }
    return true;
}

// The channel's category pages as the window pages its category list: the first with
// "&EchoChannel_page=1", the next ones with the separator the address calls for.
bool walkChannel(const std::string& listAddress, const std::string& siteBase, int pages, const PageFetcher& fetch,
                 const WalkProgress& progress, Walk& walk)
{
    std::vector<std::string> categories;
    std::set<std::string> seen;
    for (int page = 1; page <= kPageLimit; ++page) {
        const std::string address =
            pagedAddress(listAddress, page == 1 ? kChannelPageAmp : nextCategoryPageParameter(listAddress), page);
        if (progress && !progress(address))
            return false;
        const PageFetch fetched = fetch(address);
        if (!fetched.ok) {
            walk.error = fetchError(address, fetched);
            return false;
        }
        const std::vector<std::string> links = parseCategoryLinks(pageText(fetched), siteBase);
        size_t added = 0;
        for (const std::string& link : links) {
            // seen spans all pages, so the first page that adds no new category ends the paging.
            if (seen.insert(link).second) {
                categories.push_back(link);
                ++added;
            }
        }
        if (added == 0)
            break;
    }
    for (const std::string& category : categories) {
        // Each category is walked only after all category pages are read, from its UTF-8 address
        // without a page parameter, with the same pages limit.
        if (!walkCategory(listAddressOf(ansiToUtf8(category)), siteBase, pages, fetch, progress, walk))
            return false;
    }
    return true;
}

}  // namespace

std::string listAddressOf(const std::string& address)
{
    for (const char* parameter : {kSoundPageQuery, kChannelPageQuery, kChannelPageAmp}) {
        const size_t at = address.find(parameter);
        if (at != std::string::npos) {
            // Searching from at + 1 skips a '&' that starts the parameter itself, so only the
            // parameter is cut and the rest of the query stays.
            size_t end = address.find('&', at + 1);
            return address.substr(0, at) + (end == std::string::npos ? std::string() : address.substr(end));
        }
    }
    return address;
}

Walk walkAddress(const std::string& address, const std::string& siteBase, int pages, const PageFetcher& fetch,
                 const WalkProgress& progress)
{
    Walk walk;
    if (progress && !progress(address))
        return walk;
    const PageFetch first = fetch(address);
    if (!first.ok) {
        walk.error = fetchError(address, first);
        return walk;
    }
    const std::string text = pageText(first);
    const std::string list = listAddressOf(address);
    const std::string ansiBase = utf8ToAnsi(siteBase);
    // Sound rows are tried first, so a page with both sound rows and category links counts as a
    // category.
    if (!parseSoundRows(text, ansiBase).empty()) {
        walk.kind = AddressKind::Category;
        walkCategory(list, ansiBase, pages, fetch, progress, walk);
        return walk;
    }
    if (!parseCategoryLinks(text, ansiBase).empty()) {
        walk.kind = AddressKind::Channel;
        walkChannel(list, ansiBase, pages, fetch, progress, walk);
        return walk;
    }
    const std::string fileName = singleFileNameFromPage(text);
    // A name that is only the extension counts as none; otherwise the last four characters are cut
    // to give the sound's name.
    if (!fileName.empty() && fileName != ".mp3") {
        walk.kind = AddressKind::Sound;
        walk.sounds.push_back({fileName.substr(0, fileName.size() - 4), utf8ToAnsi(address)});
        return walk;
    }
    walk.error = address + " is not a sound page, a category or a channel of the site";
    return walk;
}

}  // namespace rf
