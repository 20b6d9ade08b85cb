#pragma once
#include <cstddef>
#include <string_view>

namespace rf {

// The byte rules of code-page-936 text, in one place for everything that steps through it.

// A byte that starts a double-byte character.
constexpr bool isLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// A byte the code page has as the second byte of a double-byte character.
constexpr bool isTrailByte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Length of the character that starts at `i`: 2 for a lead byte with a byte after it, else 1.
constexpr std::size_t charLength(std::string_view text, std::size_t i)
{
    return (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
}

}  // namespace rf
