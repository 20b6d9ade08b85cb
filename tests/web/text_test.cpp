/*
 * Tests code-page-936-aware text helpers for searching, trimming, lowering, splitting, joining,
 * replacing, integer parsing and cutting text between markers. Each helper steps through
 * double-byte characters, so a byte pair straddling two characters never counts as a match, and a
 * trail byte in the ASCII range is never taken for a letter. Positions are 1-based byte positions,
 * and -1 means not found.
 */
#include <gtest/gtest.h>

#include "web/text.h"
#include "web/text_between.h"

namespace rf {
namespace {

// Code page 936 bytes of a few characters used below.
const std::string kZhong = "\xD6\xD0";      // 中
const std::string kWen = "\xCE\xC4";        // 文
const std::string kFullSpace = "\xA1\xA1";  // full-width space
// Two characters whose bytes read "\xB0\xA1" "\xB0\xA1"; the middle pair "\xA1\xB0" straddles them.
const std::string kAa = "\xB0\xA1\xB0\xA1";  // 啊啊

// startPos below 1 acts as 1 (the -5 row finds 2), an empty needle is found at the start position,
// and a start past the end gives -1.
struct FindCase {
    std::string text;
    std::string needle;
    int startPos;
    bool ignoreCase;
    int expected;
};

TEST(TextTest, FindText)
{
    const FindCase cases[] = {
        {"abcabc", "bc", 1, false, 2},
        {"abcabc", "bc", 3, false, 5},
        {"abcabc", "bc", -5, false, 2},
        {"abcabc", "x", 1, false, -1},
        {"abc", "", 1, false, 1},
        {"abc", "", 2, false, 2},
        {"abc", "c", 9, false, -1},
        {"aBc", "BC", 1, true, 2},
        {"aBc", "bc", 1, false, -1},
        // A needle whose bytes straddle two double-byte characters is not there.
        {kAa, "\xA1\xB0", 1, false, -1},
        {kAa + "\xA1\xB0", "\xA1\xB0", 1, false, 5},
        // A trailing byte in the ASCII range is part of its character, not a letter.
        {"\x81\x41"
         "A",
         "A", 1, false, 3},
        {"\x81\x61"
         "a",
         "A", 1, true, 3},
        {kZhong + kWen + "x", kWen, 1, false, 3},
        // A start position inside a character makes the search step from there.
        {kAa, "\xA1\xB0", 2, false, 2},
    };
    // The position is in bytes, so the row with a middle double-byte character finds it at 3, not
    // 2.
    for (const FindCase& c : cases) {
        EXPECT_EQ(findText(c.text, c.needle, c.startPos, c.ignoreCase), c.expected)
            << c.text << " / " << c.needle << " from " << c.startPos;
    }
}

TEST(TextTest, FindLastTextWhollyBefore)
{
    // A match counts only if its last byte lies before the given position: "ab" at 3 ends at byte
    // 4, so with 4 the answer is 1 and with 5 it is 3. An empty needle may sit at the position
    // itself, 4 in the last row, but 3 is inside a character, so that row steps back to 2.
    const struct {
        std::string text;
        std::string needle;
        int before;
        int expected;
    } cases[] = {
        {"a.b.c", ".", 5, 4},
        {"a.b.c", ".", 4, 2},
        {"a.b.c", ".", 2, -1},
        {"a.b.c", ".", -1, -1},
        {"abab", "ab", 4, 1},
        {"abab", "ab", 5, 3},
        {kAa, "\xA1\xB0", 5, -1},
        // An empty needle is found at character boundaries only.
        {"a" + kZhong, "", 3, 2},
        {"a" + kZhong, "", 4, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findLastText(c.text, c.needle, c.before), c.expected) << c.text << " before " << c.before;
}

TEST(TextTest, TrimLowerSplitReplaceToInt)
{
    // Only ASCII spaces and full-width spaces are trimmed; tabs stay.
    EXPECT_EQ(trimText("  a b  "), "a b");
    EXPECT_EQ(trimText(kFullSpace + " x" + kFullSpace), "x");
    EXPECT_EQ(trimText(kFullSpace + kFullSpace), "");
    EXPECT_EQ(trimText("\tx\t"), "\tx\t");
    // "\xB0\xA1" ends in A1, and "\xA1" follows: no full-width space at the end.
    EXPECT_EQ(trimText("\xB0\xA1\xA1"), "\xB0\xA1\xA1");

    EXPECT_EQ(toLowerAscii("AbC" + kZhong), "abc" + kZhong);
    // The Z after a double-byte character is lowered while its ASCII-range trail byte stays.
    EXPECT_EQ(toLowerAscii("\x81\x41Z"), "\x81\x41z");

    using V = std::vector<std::string>;
    // Leading and inner empty pieces are kept, a single trailing one is dropped, and empty input
    // gives no pieces.
    EXPECT_EQ(splitText("a;;b", ";"), (V{"a", "", "b"}));
    EXPECT_EQ(splitText("a;b;", ";"), (V{"a", "b"}));
    EXPECT_EQ(splitText(";a", ";"), (V{"", "a"}));
    EXPECT_EQ(splitText("", ";"), V{});
    EXPECT_EQ(splitText("a; b; ", "; "), (V{"a", "b"}));
    EXPECT_EQ(splitText(kAa + "\xA1\xB0", "\xA1\xB0"), (V{kAa}));
    EXPECT_EQ(joinText({"a", "", "b"}, "; "), "a; ; b");

    // Case-sensitive by default; passing true ignores case. An empty needle changes nothing.
    EXPECT_EQ(replaceText("aXbxc", "x", "-"), "aXb-c");
    EXPECT_EQ(replaceText("aXbxc", "x", "-", true), "a-b-c");
    EXPECT_EQ(replaceText(kAa, "\xA1\xB0", "!"), kAa);
    EXPECT_EQ(replaceText("abc", "", "!"), "abc");

    const struct {
        std::string text;
        int expected;
    } ints[] = {{"42", 42}, {"42abc", 42}, {"abc", 0}, {"", 0}, {" 7", 0}, {"-3", 0}, {"99999999999", 2147483647}};
    for (const auto& c : ints)
        EXPECT_EQ(toInt(c.text), c.expected) << c.text;

    // Cuts at the first zero byte.
    EXPECT_EQ(untilZero(std::string("ab\0cd", 5)), "ab");
}

TEST(TextBetweenTest, Cases)
{
    const std::string quote = "#\xD2\xFD\xBA\xC5";  // #引号
    // startPos 0 and none behave alike. An empty left marker starts at the beginning, an empty
    // right one gives empty text, and a missing right marker gives empty text too. ignoreCase
    // applies to both markers, so "<title>t</TITLE>" fails when case counts. The last row skips
    // the straddling pair and uses the real one.
    const struct {
        std::string text;
        std::string left;
        std::string right;
        std::optional<int> startPos;
        bool ignoreCase;
        std::string expected;
    } cases[] = {
        {"abc", "a", "c", std::nullopt, false, "b"},
        {"abc", "a", "b", std::nullopt, false, ""},
        {"abc", "x", "c", std::nullopt, false, ""},
        {"a[1]b[2]", "[", "]", std::nullopt, false, "1"},
        {"a[1]b[2]", "[", "]", 3, false, "2"},
        {"a[1]b[2]", "[", "]", 0, false, "1"},
        {"<a href=\"x\">", "href=" + quote, quote, std::nullopt, false, "x"},
        {"abc", "", "c", std::nullopt, false, "ab"},
        {"abc", "a", "", std::nullopt, false, ""},
        {"<TITLE>t</TITLE>", "<title>", "</title>", std::nullopt, true, "t"},
        {"<TITLE>t</TITLE>", "<title>", "</title>", std::nullopt, false, ""},
        {"<title>t</TITLE>", "<title>", "</title>", std::nullopt, false, ""},
        {kAa + "\xA1\xB0"
               "x]",
         "\xA1\xB0", "]", std::nullopt, false, "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.left, c.right, c.startPos, c.ignoreCase), c.expected)
            << c.text << " " << c.left << " " << c.right;
    }
}

TEST(TextBetweenTest, TextAfterColon)
{
    // The text after the first colon, trimmed; with no colon, empty.
    EXPECT_EQ(textAfterColon("User-Agent:  X "), "X");
    EXPECT_EQ(textAfterColon("no colon"), "");
    EXPECT_EQ(textAfterColon("a:b:c"), "b:c");
}

}  // namespace
}  // namespace rf
