// Pages into rows and paging addresses, on plain values.
#include <gtest/gtest.h>

#include "catalogue/catalogue_pages.h"
#include "web/codepage.h"

using namespace rf;

namespace {

// Relative hrefs are joined to this base in every expected address.
const std::string kBase = "http://site.test";

std::string gbk(const std::string& utf8)
{
    // The parsers read pages in the ANSI code page, so both the test pages and the expected names
    // are converted from UTF-8.
    return utf8ToAnsi(utf8);
}

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

}  // namespace

TEST(CataloguePages, ChannelRows)
{
    struct Case {
        const char* what;
        std::string page;
        std::vector<ChannelRow> rows;
    };
    const std::string sixtyOne = repeat("频", 61);
    // Cases cover tags and attributes in any letter case, markup stripped from names, entities
    // decoded in both names and hrefs, and duplicates kept. Length is counted in characters, not
    // bytes. For example, "老" followed by sixty "频" is 61 characters, so the first is dropped and
    // sixty "频" remain.
    const std::vector<Case> cases = {
        {"empty page", "", {}},
        {"no links", gbk("<ul><li><a href=\"/x\">无</a></li></ul>"), {}},
        {"in page order, duplicates kept",
         gbk("<li class=\"\"><a href=\"/channel/2\">流行</a></li>\n<LI CLASS=\"\"><A "
             "HREF=\"/tags?tag_id=3\">热门</A></li>"
             "<li class=\"\"><a href=\"/channel/2\">流行</a></li>"),
         {{gbk("流行"), kBase + "/channel/2"},
          {gbk("热门"), kBase + "/tags?tag_id=3"},
          {gbk("流行"), kBase + "/channel/2"}}},
        {"markup removed, entities decoded",
         gbk("<li class=\"\"><a href=\"/c/3\"><b>热门</b>推荐</a>"
             "<li class=\"\"><a href=\"/c/99\"><i class=\"ic\"></i>疑难 &amp; 杂症</a>"),
         {{gbk("热门推荐"), kBase + "/c/3"}, {gbk("疑难 & 杂症"), kBase + "/c/99"}}},
        {"&amp; in a link read as the browser reads it",
         gbk("<li class=\"\"><a href=\"/tags?tag_id=3&amp;s=1\">标签</a>"),
         {{gbk("标签"), kBase + "/tags?tag_id=3&s=1"}}},
        {"61 characters keep the last 60",
         gbk("<li class=\"\"><a href=\"/c/5\">老" + repeat("频", 60) + "</a>"),
         {{gbk(repeat("频", 60)), kBase + "/c/5"}}},
    };
    // ASSERT on the size stops a case before indexing rows that are not there. Each failure names
    // its case and row.
    for (const Case& c : cases) {
        const std::vector<ChannelRow> rows = parseChannelRows(c.page, kBase);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, c.rows[i].name) << c.what << " row " << i;
            EXPECT_EQ(rows[i].address, c.rows[i].address) << c.what << " row " << i;
        }
    }
}

TEST(CataloguePages, CategoryNamesAndLinksPairByOrder)
{
    std::string page;
    for (int i = 1; i <= 5; ++i) {
        page += "<div><a class=\"\" href=\"/channel/" + std::to_string(100 + i) + "\">";
        // The fifth category gets its name but its "<a" is cut off, so names and links differ in
        // which element they come from.
        if (i == 5)
            page = page.substr(0, page.rfind("<a"));  // the fifth name has no link
        page += "<span class=\"channel-name\">" + gbk("分类") + std::to_string(i) + "</span></a></div>";
    }
    // A 61-character name is skipped, so there are still five names.
    page += "<span class=\"channel-name\">" + repeat("x", 61) + "</span>";  // too long: skipped
    // This link's path "/" plus 59 y's is exactly 60 characters and is kept. Four category links
    // plus this one make five, so the fifth name pairs with it only by position.
    page += "<a class=\"\" href=\"/" + repeat("y", 59) + "\">";             // exactly 60: kept
    const std::vector<std::string> names = parseCategoryNames(page);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], gbk("分类1"));
    EXPECT_EQ(names[4], gbk("分类5"));
    const std::string awkward =
        gbk("<span class=\"channel-name\"> <em>流行</em> &amp;\t摇滚 </span><a class=\"\" href=\"/c?a=1&amp;b=2\">");
    EXPECT_EQ(parseCategoryNames(awkward), std::vector<std::string>{gbk("流行 & 摇滚")});
    EXPECT_EQ(parseCategoryLinks(awkward, kBase), std::vector<std::string>{kBase + "/c?a=1&b=2"});
    const std::vector<std::string> links = parseCategoryLinks(page, kBase);
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[3], kBase + "/channel/104");
    EXPECT_EQ(links[4], kBase + "/" + repeat("y", 59));
    EXPECT_TRUE(parseCategoryNames("").empty());
    EXPECT_TRUE(parseCategoryLinks("", kBase).empty());
}

TEST(CataloguePages, SoundRows)
{
    const std::string longHref = "/link/redirect?u=" + repeat("z", 70);
    // The name comes from the title attribute, not the link text. The trailing <a> without a title
    // gives no row, hence two rows.
    const std::string page = gbk("<li><a title=\"春天的旋律1\" href=\"/sound/17100\">春天</a></li>"
                                 "<li><A TITLE=\"夜曲\" HREF=\"") +
                             longHref + "\">x</a></li><a href=\"/sound/1\">";
    const std::vector<SoundRow> rows = parseSoundRows(page, kBase);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, gbk("春天的旋律1"));
    EXPECT_EQ(rows[0].address, kBase + "/sound/17100");
    EXPECT_EQ(rows[1].name, gbk("夜曲"));
    // The long href is 17 + 70 = 87 characters. Only its last 60 are joined to the base.
    EXPECT_EQ(rows[1].address, kBase + longHref.substr(longHref.size() - 60));
    EXPECT_TRUE(parseSoundRows("", kBase).empty());
}

TEST(CataloguePages, SoundNamesAsAPersonReadsThem)
{
    struct Case {
        std::string title;  // UTF-8, as the page writes it
        std::string href;
        std::string name;  // UTF-8
        std::string address;
    };
    const std::vector<Case> cases = {
        {"粗体 &amp; 名字", "/sound/17208", "粗体 & 名字", "/sound/17208"},
        {"&lt;b&gt;春&quot;天&quot;", "/sound/1", "<b>春\"天\"", "/sound/1"},
        {"  夜曲\t 二  ", "/sound/2", "夜曲 二", "/sound/2"},
        {"a/b..c", "/sound/3", "a/b..c", "/sound/3"},  // left for the file-name rules to make safe
        {"", "/sound/17100", "17100", "/sound/17100"},
        {"<i></i>&nbsp;", "/ring/abc/?x=1&amp;y=2", "abc", "/ring/abc/?x=1&y=2"},
    };
    for (const Case& c : cases) {
        const std::string page = gbk("<a title=\"" + c.title + "\" href=\"" + c.href + "\">x</a>");
        const std::vector<SoundRow> rows = parseSoundRows(page, kBase);
        ASSERT_EQ(rows.size(), 1u) << c.title;
        EXPECT_EQ(rows[0].name, gbk(c.name)) << c.title;
        EXPECT_EQ(rows[0].address, kBase + c.address) << c.title;
    }
}

TEST(CataloguePages, LastPathSegment)
{
    // The query and fragment are cut off before the segment is found, a trailing slash is skipped,
    // and an address without a path gives "".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://site.test/sound/17100", "17100"},
        {"http://site.test/sound/17100/", "17100"},
        {"http://site.test/s/9?x=/y", "9"},
        {"http://site.test/a#b/c", "a"},
        {"http://site.test", ""},
        {"http://site.test/", ""},
        {"", ""},
    };
    for (const auto& [address, segment] : cases)
        EXPECT_EQ(lastPathSegment(address), segment) << address;
}

TEST(CataloguePages, PagingAddresses)
{
    struct Case {
        std::string listAddress;
        std::string next;
    };
    const std::vector<Case> cases = {
        {kBase + "/channel", kBase + "/channel?EchoChannel_page=2"},
        {kBase + "/tags?tag_id=3", kBase + "/tags?tag_id=3&EchoChannel_page=2"},
        {kBase + "/tags?TAG_ID=3", kBase + "/tags?TAG_ID=3?EchoChannel_page=2"},  // letter case counts
        {"", "?EchoChannel_page=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pagedAddress(c.listAddress, nextCategoryPageParameter(c.listAddress), 2), c.next) << c.listAddress;
    // kChannelPageAmp always joins with "&", and kSoundPageQuery always with "?", whatever the
    // address already holds.
    EXPECT_EQ(pagedAddress(kBase + "/channel/2", kChannelPageAmp, 1), kBase + "/channel/2&EchoChannel_page=1");
    EXPECT_EQ(pagedAddress(kBase + "/c?a=1", kSoundPageQuery, 12), kBase + "/c?a=1?EchoSound_page=12");
}
