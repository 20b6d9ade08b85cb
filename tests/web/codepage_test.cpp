#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "web/codepage.h"

namespace rf {
namespace {

Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST(CodepageTest, Utf8ToAnsi)
{
    const struct {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"abc <a href=\"/x\">", "abc <a href=\"/x\">"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},  // 中文
        {"\xE2\x82\xAC", "\x80"},                          // euro sign
        {"a\xFF"
         "b",
         "a?b"},                      // not UTF-8
        {"a\xE4\xB8", "a?"},          // cut short
        {"\xF0\x9F\x98\x80x", "?x"},  // not in code page 936
        {"\xC3\xA9", "\xA8\xA6"},     // é
        {std::string("ab\0cd", 5), "ab"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
}

// A UTF-8 page goes to the regex matcher as units without its code-page-936 bytes: the same
// units as the bytes would give, for every character of the Basic Multilingual Plane, the
// planes beyond it, ill-formed UTF-8 and random bytes.
TEST(CodepageTest, Utf8ToAnsiUnitsAsThroughTheBytes)
{
    auto utf8Of = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    std::vector<std::string> texts = {"",
                                      "abc",
                                      "a\xE4\xB8",
                                      "a\xFF"
                                      "b",
                                      std::string("ab\0cd", 5),
                                      "\xF0\x9F\x98\x80x\xED\xA0\x80y",
                                      "\xEF\xBB\xBF<html>"};
    std::string everything;  // each character of the plane (surrogates as ill-formed bytes) between letters
    for (char32_t c = 1; c < 0x10000; ++c)
        everything += utf8Of(c) + "a";
    texts.push_back(everything);
    std::string beyond;
    for (char32_t c = 0x10000; c < 0x110000; c += 0x3FF)
        beyond += utf8Of(c) + (c % 2 ? "\xE4\xB8\xAD" : "b");
    texts.push_back(beyond);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string text(static_cast<size_t>(random() % 200), '\0');
        for (char& c : text)
            c = static_cast<char>(random() % 3 ? 0x80 + random() % 0x80 : 0x20 + random() % 0x60);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string ansi = fromUtf16(toUtf16(text), kCodePageGbk);  // through the UTF-16LE bytes
        EXPECT_EQ(utf8ToAnsi(text), ansi);
        EXPECT_TRUE(utf8ToAnsiUnits(text) == ansiToUnits(ansi)) << text.size() << " bytes";
    }
}

TEST(CodepageTest, Utf16Bytes)
{
    EXPECT_EQ(ansiToUtf16("ab"), bytes({0x61, 0, 0x62, 0, 0, 0}));
    EXPECT_EQ(ansiToUtf16("ab", true), bytes({0x61, 0, 0x62, 0}));
    EXPECT_EQ(ansiToUtf16(""), Bytes{});
    EXPECT_EQ(ansiToUtf16("\xD6\xD0", true), bytes({0x2D, 0x4E}));
    EXPECT_EQ(utf16ToAnsi(bytes({0x61, 0, 0x62, 0})), "ab");
    EXPECT_EQ(utf16ToAnsi(bytes({0x61, 0, 0, 0, 0x62, 0})), "a");
    EXPECT_EQ(toUtf16("a"), bytes({0x61, 0, 0, 0}));
    EXPECT_EQ(toUtf16("\xD6\xD0", kCodePageGbk), bytes({0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(fromUtf16(bytes({0x2D, 0x4E, 0x61, 0}), kCodePageUtf8), "\xE4\xB8\xAD"
                                                                      "a");
    EXPECT_EQ(fromUtf16(bytes({0x2D, 0x4E, 0x61, 0})), "\xD6\xD0"
                                                       "a");
    // An odd last byte is no unit; a lone surrogate is no character.
    EXPECT_EQ(fromUtf16(bytes({0x61, 0, 0x62})), "a");
    EXPECT_EQ(fromUtf16(bytes({0x00, 0xD8, 0x61, 0})), "?a");
    EXPECT_EQ(ansiToUtf8("\xD6\xD0"
                         "a"),
              "\xE4\xB8\xAD"
              "a");
}

TEST(CodepageTest, PrecomposesWhereTheCodePageHasTheCharacter)
{
    const struct {
        Bytes utf16;
        std::string precomposed;
        std::string plain;
    } cases[] = {
        {bytes({'e', 0, 0x01, 0x03}), "\xA8\xA6", "e?"},  // é
        {bytes({'a', 0, 0x04, 0x03, 'b', 0}),
         "\xA8\xA1"
         "b",
         "a?b"},                                    // ā
        {bytes({'x', 0, 0x01, 0x03}), "x?", "x?"},  // no x-acute
        {bytes({'c', 0, 0x27, 0x03}), "c?", "c?"},  // ç lacks in 936
        {bytes({0x01, 0x03, 'e', 0}), "?e", "?e"},  // mark without base
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16ToAnsi(c.utf16), c.precomposed);
        EXPECT_EQ(fromUtf16(c.utf16, kCodePageGbk), c.plain);
    }
}

// What ICU alone makes of the whole text, with "?" for what it cannot decode.
std::u16string icuReference(const std::string& text)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-936-2000", &err);
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    std::u16string out(text.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &err);
    ucnv_close(conv);
    out.resize(static_cast<size_t>(length));
    for (char16_t& u : out) {
        if (u == 0xFFFD || u == 0x1A)
            u = u'?';
    }
    return out;
}

TEST(CodepageTest, ArbitraryBytesNeverBreakTheConversions)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds: mostly high bytes; even rounds: long ASCII runs, ASCII-range trail bytes.
        std::string text(static_cast<size_t>(random() % (round % 2 ? 64 : 300)), '\0');
        for (char& c : text) {
            if (round % 2)
                c = static_cast<char>(random() % 2 ? 0x80 + random() % 0x80 : 0x01 + random() % 0x19);
            else
                c = static_cast<char>(random() % 6 ? 0x1B + random() % 0x65 : 0x80 + random() % 0x80);
        }
        std::vector<size_t> offsets;
        const std::u16string units = ansiToUnits(text, &offsets);
        ASSERT_EQ(offsets.size(), units.size());
        for (size_t i = 1; i < offsets.size(); ++i)
            ASSERT_LT(offsets[i - 1], offsets[i]);
        EXPECT_EQ(units, ansiToUnits(text));
        EXPECT_EQ(units, icuReference(text));
        // Whatever came in, valid code page 936 goes out and reads back the same.
        const std::string back = unitsToAnsi(units, false);
        EXPECT_EQ(unitsToAnsi(ansiToUnits(back), false), back);
        const std::string viaUtf8 = utf8ToAnsi(text);
        EXPECT_EQ(unitsToAnsi(ansiToUnits(viaUtf8), false), viaUtf8);
    }
}

}  // namespace
}  // namespace rf
