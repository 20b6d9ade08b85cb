/*
 * Tests RegexMatcher on code page 936 text, searched either as bytes or as UTF-16 units that are
 * already decoded. A search fills numbered matches and groups, read back from 1, with empty text
 * for any index out of range and for any group that took no part. It also reports byte positions
 * in the original text, replaces matches through $ templates and keeps its results independent of
 * copies. A pattern that fails to compile clears earlier results, and runaway backtracking ends
 * the search without failing the call.
 */
#include <gtest/gtest.h>

#include "regex/regex_matcher.h"
#include "web/codepage.h"

#include <memory>
#include <string>

namespace rf {
namespace {

const std::string kZhong = "\xD6\xD0";  // 中
const std::string kWen = "\xCE\xC4";    // 文

// The defaults the cases rely on: case ignored, ^ and $ at line breaks, every match collected,
// placeholder off. Each case overrides only the fields it names.
struct Options {
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
    bool quotePlaceholder = false;
};

struct SearchCase {
    const char* name;
    std::string pattern;
    std::string subject;
    Options options;
    std::vector<std::vector<std::string>> matches;  // per match: whole text, then each group
};

TEST(RegexMatcherTest, Matches)
{
    // 70 one-byte characters, ten more than the bounded group can take.
    const std::string longName(70, 'n');
    // Ten two-byte characters followed by sixty more: 140 bytes, 70 characters.
    std::string longZh;
    for (int i = 0; i < 70; ++i)
        longZh += i < 10 ? kWen : kZhong;
    // The lazy .*? in front of (.{1,60}?) gives up characters until the group fits, so with 70
    // characters the group holds the last 60 (substr(10)); in the mixed text those 60 start at
    // byte 20. Dot stops at a line feed but not at a carriage return. x* over "axx" yields an
    // empty match at 0, "xx" at 1 and an empty match at the end, so an empty match moves the
    // search on.
    const SearchCase cases[] = {
        {"empty subject", "a", "", {}, {}},
        {"two links",
         "<a href=\"(.*?)\">(.*?)</a>",
         "<a href=\"/1\">one</a> <a href=\"/2\">two</a>",
         {},
         {{"<a href=\"/1\">one</a>", "/1", "one"}, {"<a href=\"/2\">two</a>", "/2", "two"}}},
        {"case ignored", "abc", "xABCx", {}, {{"ABC"}}},
        {"case respected", "abc", "xABCx", {.caseSensitive = true}, {}},
        {"global off", "\\d", "1 2 3", {.global = false}, {{"1"}}},
        {"quote placeholder",
         "<a href=#\xD2\xFD\xBA\xC5(.*?)#\xD2\xFD\xBA\xC5>",
         "<a href=\"x\">",
         {.quotePlaceholder = true},
         {{"<a href=\"x\">", "x"}}},
        {"placeholder left alone", "#\xD2\xFD\xBA\xC5", "\"", {}, {}},
        {"dot stops at line feed", "<b>(.*?)</b>", "<b>x\n</b><b>y\r</b>", {}, {{"<b>y\r</b>", "y\r"}}},
        {"group that took no part", "(x)?(a)", "a", {}, {{"a", "", "a"}}},
        {"last group took no part", "(a)|(b)", "a", {}, {{"a", "a", ""}}},
        {"multiline caret after LF and CR", "^\\w", "a\nb\rc", {}, {{"a"}, {"b"}, {"c"}}},
        {"caret without multiline", "^\\w", "a\nb", {.multiline = false}, {{"a"}}},
        {"dollar before line breaks", "\\w$", "a\nb\rc", {}, {{"a"}, {"b"}, {"c"}}},
        {"dollar only at the very end", "\\w$", "a\n", {.multiline = false}, {}},
        {"empty matches advance", "x*", "axx", {}, {{""}, {"xx"}, {""}}},
        {"lazy bounded repeat keeps the last 60",
         "<a>.*?(.{1,60}?)</a>",
         "<a>" + longName + "</a>",
         {},
         {{"<a>" + longName + "</a>", longName.substr(10)}}},
        {"sixty counts characters, not bytes",
         "<a>.*?(.{1,60}?)</a>",
         "<a>" + longZh + "</a>",
         {},
         {{"<a>" + longZh + "</a>", longZh.substr(20)}}},
        {"name longer than 60 does not match",
         "<s>(.{1,60}?)</s>",
         "<s>" + longName + "</s><s>ok</s>",
         {},
         {{"<s>ok</s>", "ok"}}},
        {"Chinese text in and out",
         "<i>(.*?)</i>",
         "<i>" + kZhong + kWen + "</i>",
         {},
         {{"<i>" + kZhong + kWen + "</i>", kZhong + kWen}}},
        {"unset back reference matches empty", "(x)?\\1a", "a", {}, {{"a", ""}}},
        {"\\u escape", "\\u4e2d", kZhong, {}, {{kZhong}}},
    };
    // Each case over the text, then over its units already decoded (as a catalogue page comes).
    for (const bool units : {false, true}) {
        for (const SearchCase& c : cases) {
            // searchUnits takes no placeholder flag, so those cases run only over bytes.
            if (units && c.options.quotePlaceholder)
                continue;
            SCOPED_TRACE(std::string(c.name) + (units ? " (units)" : ""));
            RegexMatcher matcher;
            if (units) {
                // ansiToUnits decodes the subject first. The same expectations serve both modes,
                // so results must still come back as code page 936 text.
                ASSERT_TRUE(matcher.searchUnits(c.pattern,
                                                std::make_shared<const std::u16string>(ansiToUnits(c.subject)),
                                                c.options.caseSensitive, c.options.multiline, c.options.global));
            } else {
                ASSERT_TRUE(matcher.search(c.pattern, c.subject, c.options.caseSensitive, c.options.multiline,
                                           c.options.global, c.options.quotePlaceholder));
            }
            ASSERT_EQ(matcher.matchCount(), static_cast<int>(c.matches.size()));
            for (size_t i = 0; i < c.matches.size(); ++i) {
                // Matches are numbered from 1.
                const int m = static_cast<int>(i) + 1;
                EXPECT_EQ(matcher.matchText(m), c.matches[i][0]);
                // The group count is the pattern's own and is the same for every match.
                EXPECT_EQ(matcher.groupCount(), static_cast<int>(c.matches[i].size()) - 1);
                for (size_t g = 1; g < c.matches[i].size(); ++g)
                    EXPECT_EQ(matcher.groupText(m, static_cast<int>(g)), c.matches[i][g]) << "group " << g;
            }
            // One past the last match or group, and index 0 for either, give empty text.
            EXPECT_EQ(matcher.matchText(matcher.matchCount() + 1), "");
            EXPECT_EQ(matcher.groupText(1, matcher.groupCount() + 1), "");
            EXPECT_EQ(matcher.groupText(1, 0), "");
            EXPECT_EQ(matcher.matchText(0), "");
        }
    }
}

TEST(RegexMatcherTest, CataloguePatterns)
{
    const std::string name = kZhong + kWen;
    const std::string page = "<ul>\n<li class=\"\"><a href=\"/c/1\"><em>x</em>" + name +
                             "</a></li>\n"
                             "<li class=\"\"><a href=\"/c/2\">B</a></li>\n</ul>\n"
                             "<span class=\"channel-name\">" +
                             name +
                             "</span><A CLASS=\"\" HREF=\"/list/7\">\n"
                             "<p title=\"" +
                             name + "\" href=\"http://site/sound/12345\">\n";
    // Dot does not cross a line feed, so each match stays on its own line. The third pattern is
    // lower case yet matches <A CLASS="" HREF=, so the two-argument search ignores case. The first
    // match's second group takes "<em>x</em>" and the name whole, because together they are under
    // 60 characters.
    const struct {
        std::string pattern;
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"<li class=\"\"><a href=\"(.*?)\">.*?(.{1,60}?)</a>", {{"/c/1", "<em>x</em>" + name}, {"/c/2", "B"}}},
        {"<span class=\"channel-name\">(.{1,60}?)</span>", {{name}}},
        {"<a class=\"\" href=\"(.{1,60}?)\">", {{"/list/7"}}},
        {"title=\"(.*?)\" href=\".*?(.{1,60}?)\">", {{name, "http://site/sound/12345"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.search(c.pattern, page));
        ASSERT_EQ(matcher.matchCount(), static_cast<int>(c.groups.size()));
        for (size_t i = 0; i < c.groups.size(); ++i) {
            for (size_t g = 0; g < c.groups[i].size(); ++g)
                EXPECT_EQ(matcher.groupText(static_cast<int>(i) + 1, static_cast<int>(g) + 1), c.groups[i][g]);
        }
    }
}

TEST(RegexMatcherTest, BytePositions)
{
    // Expected values are byte offsets into the code page 936 subject in both modes. Two two-byte
    // characters put "<b>" at 4 and its group at 7; "<b>a</b>" plus one pair is 10 bytes, so the
    // second group starts at 13. A group that took no part, or a match that does not exist, gives
    // -2, and an empty group gives the position where it stands.
    const struct {
        std::string pattern;
        std::string subject;
        int match;
        int group;  // 0: the whole match
        int expected;
    } cases[] = {
        {"<b>(.*?)</b>", kZhong + kWen + "<b>x</b>", 1, 0, 4},
        {"<b>(.*?)</b>", kZhong + kWen + "<b>x</b>", 1, 1, 7},
        {"<b>(.*?)</b>", "<b>a</b>" + kZhong + "<b>" + kWen + "</b>", 2, 1, 13},
        // The group's text also occurs earlier in the match.
        {"<b>(b)</b>", "<b>b</b>", 1, 1, 3},
        {"(x)?a", kZhong + "a", 1, 1, -2},
        {"(x)?a", kZhong + "a", 2, 0, -2},
        {"()a", kZhong + "a", 1, 1, 2},
    };
    for (const bool units : {false, true}) {
        for (const auto& c : cases) {
            RegexMatcher matcher;
            if (units)
                ASSERT_TRUE(
                    matcher.searchUnits(c.pattern, std::make_shared<const std::u16string>(ansiToUnits(c.subject))));
            else
                ASSERT_TRUE(matcher.search(c.pattern, c.subject));
            // Starts at a value no case expects, so a position that is never written fails the
            // check.
            int position = -99;
            if (c.group == 0)
                matcher.matchText(c.match, &position);
            else
                matcher.groupText(c.match, c.group, &position);
            EXPECT_EQ(position, c.expected)
                << c.pattern << " match " << c.match << " group " << c.group << (units ? " (units)" : "");
        }
    }
}

TEST(RegexMatcherTest, FailuresGiveEmptyResults)
{
    RegexMatcher matcher;
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.groupCount(), 0);
    EXPECT_EQ(matcher.matchText(1), "");
    EXPECT_EQ(matcher.groupText(1, 1), "");
    EXPECT_EQ(matcher.currentPattern(), "");
    EXPECT_EQ(matcher.replaceMatches("x"), "");

    // A first successful search leaves results for the failed searches below to clear.
    ASSERT_TRUE(matcher.search("(a)", "a"));
    // Each of these fails to compile: the search returns false and leaves no results, not even the
    // earlier ones.
    for (const char* invalid : {"(a", "a)", "[a", "*a", "a{2,1}"}) {
        EXPECT_FALSE(matcher.search(invalid, "a(a")) << invalid;
        EXPECT_EQ(matcher.matchCount(), 0);
        EXPECT_EQ(matcher.groupCount(), 0);
        EXPECT_EQ(matcher.matchText(1), "");
        EXPECT_EQ(matcher.groupText(1, 1), "");
        EXPECT_EQ(matcher.replaceMatches("x"), "");
    }
}

TEST(RegexMatcherTest, ReplaceAndCopy)
{
    // In a template $& is the whole match, $1 a group, $$ one dollar sign, and $` and $' the text
    // before and after the match; $2 with only one group stays literal. Over "a1b2" plus a pair,
    // replacing "b" with "[$`|$']" gives "a1[a1|2" plus the pair, then "]2" plus the pair. Without
    // global only the first digit changes, and the trailing pair passes through untouched.
    const struct {
        std::string pattern;
        bool global;
        std::string replacement;
        std::string expected;
    } cases[] = {
        {"\\d", true, "<$&>", "a<1>b<2>" + kZhong}, {"\\d", false, "<$&>", "a<1>b2" + kZhong},
        {"\\d", true, "", "ab" + kZhong},           {"(\\d)", true, "$1$1$$", "a11$b22$" + kZhong},
        {"(\\d)", true, "$2", "a$2b$2" + kZhong},   {"b", true, "[$`|$']", "a1[a1|2" + kZhong + "]2" + kZhong},
    };
    for (const auto& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.search(c.pattern, "a1b2" + kZhong, false, true, c.global));
        EXPECT_EQ(matcher.replaceMatches(c.replacement), c.expected) << c.pattern << " " << c.replacement;
        EXPECT_EQ(matcher.currentPattern(), c.pattern);
    }

    // The copy keeps its own results after the original searches again, and assignment brings over
    // the new pattern along with its empty results.
    RegexMatcher original;
    ASSERT_TRUE(original.search("(\\w)", "ab"));
    RegexMatcher copy(original);
    ASSERT_TRUE(original.search("x", "y"));
    EXPECT_EQ(copy.matchCount(), 2);
    EXPECT_EQ(copy.groupText(2, 1), "b");
    EXPECT_EQ(original.matchCount(), 0);
    copy = original;
    EXPECT_EQ(copy.matchCount(), 0);
    EXPECT_EQ(copy.currentPattern(), "x");
}

TEST(RegexMatcherTest, LimitsEndTheSearchInsteadOfTheProcess)
{
    // Catastrophic backtracking: the limits stop it and no match is reported.
    RegexMatcher matcher;
    // Nested quantifiers over 40 a's and a b would backtrack exponentially; the search still
    // returns true, with no match.
    EXPECT_TRUE(matcher.search("(a+)+$", std::string(40, 'a') + "b", true, false));
    EXPECT_EQ(matcher.matchCount(), 0);

    // A 10 MiB page on one line, with matches and with an unclosed tag at its end.
    std::string page;
    const std::string item = "<li class=\"\"><a href=\"/c/1\">name</a></li>";
    // Over 10 MiB with no line break, so nothing splits the search into shorter lines.
    while (page.size() < 10 * 1024 * 1024)
        page += item;
    page += "<li class=\"\"><a href=\"/never-closed";
    page += std::string(100000, 'x');
    ASSERT_TRUE(matcher.search("<li class=\"\"><a href=\"(.*?)\">.*?(.{1,60}?)</a>", page));
    // The unclosed tail is shorter than one item, so after the 100000 x's are removed, integer
    // division counts only the whole items.
    EXPECT_EQ(matcher.matchCount(), static_cast<int>((page.size() - 100000) / item.size()));
    EXPECT_EQ(matcher.groupText(matcher.matchCount(), 2), "name");
}

}  // namespace
}  // namespace rf
