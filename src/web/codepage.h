#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

namespace rf {

constexpr int kCodePageGbk = 936;
constexpr int kCodePageUtf8 = 65001;

// Decodes text (up to its zero byte) into UTF-16LE units plus one zero terminator unit.
Bytes toUtf16(std::string_view text, int codePage = kCodePageUtf8);
// Encodes UTF-16LE units up to the first zero unit; the output up to its first zero byte.
// Default code page: the system ANSI code page, which is 936 here.
std::string fromUtf16(std::string_view utf16, std::optional<int> codePage = std::nullopt);
std::string utf8ToAnsi(std::string_view utf8);
Bytes ansiToUtf16(std::string_view text, bool dropTerminator = false);
// Precomposes a base character and a combining mark where code page 936 has the result.
std::string utf16ToAnsi(std::string_view utf16);
// Code page 936 to UTF-8, for file names and widgets.
std::string ansiToUtf8(std::string_view text);

// The same conversions on UTF-16 units in memory, without a terminator, for callers that
// work in UTF-16 (the regex matcher). `byteOffsets`, when given, receives for each unit the
// 0-based offset of the code-page-936 character it came from; `regularWidths`, when given,
// whether every unit came from one ASCII byte or one valid double-byte character.
std::u16string ansiToUnits(std::string_view text, std::vector<size_t>* byteOffsets = nullptr,
                           bool* regularWidths = nullptr);
// The same into `out`, which has room for text.size() units; returns the units written.
size_t ansiToUnitsInto(std::string_view text, char16_t* out, bool* regularWidths = nullptr);
// `precompose` as utf16ToAnsi does; without it, as fromUtf16 with code page 936.
std::string unitsToAnsi(std::u16string_view units, bool precompose);
// The units of ansiToUnits(utf8ToAnsi(utf8)), made without the code-page-936 bytes between:
// a UTF-8 page as the regex matcher reads it.
std::u16string utf8ToAnsiUnits(std::string_view utf8);

}  // namespace rf
