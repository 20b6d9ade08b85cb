// What an address holds, over pages served from a table: which pages are taken, where paging
// stops, and what is refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/catalogue_walk.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// TableSite and pagesOf both cut this many characters off each address, so every address the walk
// asks for or returns must start with it.
const std::string kBase = "http://site.test";

// Builds a category page with one sound-item link per id, titled with the "-echo回声" suffix; for
// example, {1, 2} gives links to /sound/1 and /sound/2.
std::string soundList(const std::vector<int>& ids)
{
    std::string html = "<html><head><title>分类-echo回声</title></head><body><ul class=\"sound-list\">";
    for (const int id : ids)
        html += "<li class=\"sound-item\"><a title=\"铃声" + std::to_string(id) + "\" href=\"/sound/" +
                std::to_string(id) + "\">铃声" + std::to_string(id) + "</a></li>";
    return html + "</ul></body></html>";
}

// Builds a channel page whose items link to /channel/<id> and carry a channel-name span, the
// markers of a list of categories.
std::string categoryList(const std::vector<int>& ids)
{
    std::string html = "<html><head><title>频道-echo回声</title></head><body><div class=\"channel-list\">";
    for (const int id : ids)
        html += "<div class=\"channel-item\"><a class=\"\" href=\"/channel/" + std::to_string(id) +
                "\"><span class=\"channel-name\">分类" + std::to_string(id) + "</span></a></div>";
    return html + "</div></body></html>";
}

// A site of pages by address; any other address answers an empty page.
struct TableSite {
    std::map<std::string, std::string> pages;
    std::vector<std::string> asked;
    // Each call records the path it was asked for. An address containing "/broken" comes back with
    // ok left false and an "HTTP 404" error.
    PageFetch operator()(const std::string& address)
    {
        asked.push_back(address.substr(kBase.size()));
        PageFetch fetch;
        if (address.find("/broken") != std::string::npos) {
            fetch.error = utf8ToAnsi("HTTP 404");
            return fetch;
        }
        fetch.ok = true;
        const auto page = pages.find(address.substr(kBase.size()));
        fetch.body = page == pages.end() ? "<html><body></body></html>" : page->second;
        return fetch;
    }
};

// Converts each found sound's address back from ANSI and drops kBase, so the cases can compare
// plain paths.
std::vector<std::string> pagesOf(const Walk& walk)
{
    std::vector<std::string> addresses;
    for (const FoundSound& sound : walk.sounds)
        addresses.push_back(ansiToUtf8(sound.address).substr(kBase.size()));
    return addresses;
}

}  // namespace

TEST(CatalogueWalk, CategoryPagesAsTheWindowPagesThem)
{
    struct Case {
        const char* what;
        int pages;
        bool repeatsLastPage;  // the site answers every later page number with its last page
        std::vector<std::string> sounds;
        std::vector<std::string> asked;
    };
    // The first page and EchoSound_page=1 both list sounds 1 and 2, yet each case expects them
    // only once. With pages at 0, the first case asks page 3, finds it empty and stops. With pages
    // at 1, the walk stops after EchoSound_page=1. When page 3 only repeats sound 3, no page 4 is
    // asked.
    const std::vector<Case> cases = {
        {"all: until a page without sounds",
         0,
         false,
         {"/sound/1", "/sound/2", "/sound/3"},
         {"/channel/1", "/channel/1?EchoSound_page=1", "/channel/1?EchoSound_page=2", "/channel/1?EchoSound_page=3"}},
        {"the first page only", 1, false, {"/sound/1", "/sound/2"}, {"/channel/1", "/channel/1?EchoSound_page=1"}},
        {"a site that repeats its last page",
         0,
         true,
         {"/sound/1", "/sound/2", "/sound/3"},
         {"/channel/1", "/channel/1?EchoSound_page=1", "/channel/1?EchoSound_page=2", "/channel/1?EchoSound_page=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableSite site;
        site.pages["/channel/1"] = soundList({1, 2});
        site.pages["/channel/1?EchoSound_page=1"] = soundList({1, 2});
        site.pages["/channel/1?EchoSound_page=2"] = soundList({3});
        if (c.repeatsLastPage)
            site.pages["/channel/1?EchoSound_page=3"] = soundList({3});
        // std::ref makes the walk call this site object, so its asked vector fills here for the
        // check below.
        const Walk walk = walkAddress(kBase + "/channel/1", kBase, c.pages, std::ref(site));
        EXPECT_EQ(walk.kind, AddressKind::Category);
        EXPECT_EQ(walk.error, "");
        EXPECT_EQ(pagesOf(walk), c.sounds);
        EXPECT_EQ(site.asked, c.asked);
    }
}

TEST(CatalogueWalk, ChannelTakesEachCategoryOnce)
{
    TableSite site;
    site.pages["/channel/2"] = categoryList({10, 11});
    site.pages["/channel/2&EchoChannel_page=1"] = categoryList({10, 11});
    // Category 11 shows up on two list pages, but its sounds 110 and 111 are expected once. Each
    // category is read from its EchoSound_page=1 address.
    site.pages["/channel/2?EchoChannel_page=2"] = categoryList({11, 12});  // 11 again: a page overlaps
    site.pages["/channel/10?EchoSound_page=1"] = soundList({100});
    site.pages["/channel/11?EchoSound_page=1"] = soundList({110, 111});
    site.pages["/channel/12?EchoSound_page=1"] = soundList({120});
    const Walk walk = walkAddress(kBase + "/channel/2", kBase, 0, std::ref(site));
    EXPECT_EQ(walk.kind, AddressKind::Channel);
    EXPECT_EQ(pagesOf(walk), (std::vector<std::string>{"/sound/100", "/sound/110", "/sound/111", "/sound/120"}));
}

TEST(CatalogueWalk, SoundPageAndRefusals)
{
    TableSite site;
    // The name is expected with &amp; decoded and the "-echo回声" title suffix dropped.
    site.pages["/sound/7"] = "<html><head><title>晚安 &amp; 好梦-echo回声</title></head><body></body></html>";
    site.pages["/about"] = "<html><head><title>关于</title></head><body>nothing to take</body></html>";

    const Walk sound = walkAddress(kBase + "/sound/7", kBase, 0, std::ref(site));
    EXPECT_EQ(sound.kind, AddressKind::Sound);
    ASSERT_EQ(sound.sounds.size(), 1u);
    EXPECT_EQ(ansiToUtf8(sound.sounds[0].name), "晚安 & 好梦");  // as its single download names it

    // This page has neither a title suffix nor list markers, so the walk classes it as Unknown and
    // returns an error.
    const Walk other = walkAddress(kBase + "/about", kBase, 0, std::ref(site));
    EXPECT_EQ(other.kind, AddressKind::Unknown);
    EXPECT_NE(other.error.find("is not a sound page, a category or a channel"), std::string::npos);

    // The fetch error text is carried into walk.error, and no sounds come back.
    const Walk broken = walkAddress(kBase + "/broken", kBase, 0, std::ref(site));
    EXPECT_TRUE(broken.sounds.empty());
    EXPECT_NE(broken.error.find("HTTP 404"), std::string::npos);
}

TEST(CatalogueWalk, ListAddressDropsItsPageParameter)
{
    // Only the EchoSound_page or EchoChannel_page parameter is removed, together with the
    // separator before it; other query parameters such as tag_id stay, and an address without one
    // is returned as it was.
    EXPECT_EQ(listAddressOf("http://s/channel/1?EchoSound_page=3"), "http://s/channel/1");
    EXPECT_EQ(listAddressOf("http://s/tags?tag_id=3&EchoChannel_page=2"), "http://s/tags?tag_id=3");
    EXPECT_EQ(listAddressOf("http://s/channel/1"), "http://s/channel/1");
}
