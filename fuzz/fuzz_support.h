#pragma once
// Shared by the fuzz targets: a property check that stops the run with a readable reason,
// and the layout of an input, kept simple so that seed files can be written by hand.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "web/codepage_bytes.h"

// A failed property is a crash to libFuzzer, which then keeps the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace rf::fuzz {

// Fields are separated by the byte 0x1F (unit separator), which page text hardly holds.
constexpr char kFieldSeparator = '\x1F';

// An input is one options byte, then `count` fields; the last field is the rest of the input,
// separators included, and fields the input lacks are empty.
struct FuzzInput {
    uint8_t options = 0;
    std::vector<std::string_view> fields;
};

inline FuzzInput splitInput(const uint8_t* data, size_t size, size_t count)
{
    FuzzInput input;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    if (!rest.empty()) {
        input.options = static_cast<uint8_t>(rest[0]);
        rest.remove_prefix(1);
    }
    for (size_t i = 0; i + 1 < count; ++i) {
        const size_t separator = rest.find(kFieldSeparator);
        input.fields.push_back(rest.substr(0, separator));
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
    input.fields.push_back(rest);
    return input;
}

// Every lead byte has a trail byte of the code page after it: the text the site gives once
// converted, as opposed to arbitrary bytes.
inline bool isWellFormedGbk(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isLeadByte(c))
            continue;
        if (i + 1 == text.size())
            return false;
        if (!isTrailByte(static_cast<unsigned char>(text[++i])))
            return false;
    }
    return true;
}

// Whether byte offset `at` begins a character, counting characters as the text helpers do
// (a lead byte and whatever byte follows it) from offset `from`.
inline bool isCharBoundary(std::string_view text, size_t from, size_t at)
{
    size_t i = from;
    while (i < at)
        i += charLength(text, i);
    return i == at;
}

inline bool isAscii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace rf::fuzz
