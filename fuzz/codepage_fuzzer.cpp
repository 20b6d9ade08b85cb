// Code-page conversions over arbitrary bytes: taken as UTF-8, as code page 936 and as
// UTF-16 units. Input: one options byte, then the text.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "web/codepage.h"

namespace {

using namespace rf;
using namespace rf::fuzz;

// The UTF-16LE bytes of `units`, with or without the zero terminator unit.
Bytes bytesOf(std::u16string_view units, bool terminator)
{
    Bytes out;
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    if (terminator)
        out.append(2, '\0');
    return out;
}

bool endsWithTerminator(const Bytes& utf16)
{
    return utf16.size() >= 2 && utf16.size() % 2 == 0 && utf16[utf16.size() - 1] == '\0' &&
           utf16[utf16.size() - 2] == '\0';
}

// Code pages a caller may pass besides the two the system uses; 54321 has no converter.
constexpr int kCodePages[] = {kCodePageGbk, 0, kCodePageUtf8, 1252, 437, 950, 932, 54321};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 1);
    const std::string_view text = input.fields[0];
    const std::string_view beforeZero = text.substr(0, text.find('\0'));
    const bool ascii = isAscii(beforeZero);

    // The text as UTF-8, the way every fetched page is converted.
    const Bytes fromUtf8 = toUtf16(text);
    FUZZ_CHECK(endsWithTerminator(fromUtf8));
    const std::string ansi = utf8ToAnsi(text);
    FUZZ_CHECK(ansi == fromUtf16(fromUtf8, kCodePageGbk));
    FUZZ_CHECK(ansi.find('\0') == std::string::npos);
    if (ascii) {
        FUZZ_CHECK(ansi == beforeZero);
        FUZZ_CHECK(fromUtf16(fromUtf8, kCodePageUtf8) == beforeZero);
    }
    // What the conversion gives converts back to itself.
    FUZZ_CHECK(utf8ToAnsi(ansiToUtf8(ansi)) == ansi);

    // The text as code page 936.
    const bool dropTerminator = input.options & 1;
    const Bytes wide = ansiToUtf16(text, dropTerminator);
    if (beforeZero.empty())
        FUZZ_CHECK(wide.empty());
    else
        FUZZ_CHECK(dropTerminator ? wide.size() % 2 == 0 : endsWithTerminator(wide));
    const std::string back = utf16ToAnsi(wide);
    FUZZ_CHECK(back.find('\0') == std::string::npos);
    if (ascii)
        FUZZ_CHECK(back == beforeZero);

    // The in-memory forms agree with the byte forms and with each other.
    std::vector<size_t> offsets;
    bool regularWithOffsets = false;
    const std::u16string units = ansiToUnits(text, &offsets, &regularWithOffsets);
    std::u16string into(text.size(), u'\0');
    bool regularInto = false;
    into.resize(ansiToUnitsInto(text, into.data(), &regularInto));
    FUZZ_CHECK(units == into);
    FUZZ_CHECK(regularWithOffsets == regularInto);
    FUZZ_CHECK(units.size() <= beforeZero.size());
    FUZZ_CHECK(offsets.size() == units.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        FUZZ_CHECK(offsets[i] < beforeZero.size());
        FUZZ_CHECK(i == 0 || offsets[i] >= offsets[i - 1]);
    }
    if (!beforeZero.empty())
        FUZZ_CHECK(wide == bytesOf(units, !dropTerminator));
    FUZZ_CHECK(unitsToAnsi(units, true) == back);
    FUZZ_CHECK(unitsToAnsi(units, false) == fromUtf16(bytesOf(units, false), kCodePageGbk));
    FUZZ_CHECK(ansiToUtf8(text) == fromUtf16(bytesOf(units, false), kCodePageUtf8));
    // Once through the code page, text goes through again unchanged.
    const std::string once = unitsToAnsi(units, false);
    FUZZ_CHECK(unitsToAnsi(ansiToUnits(once), false) == once);

    // The same bytes taken as UTF-16 units, an odd last byte included.
    const std::string fromUnits = utf16ToAnsi(text);
    FUZZ_CHECK(fromUnits.find('\0') == std::string::npos);
    FUZZ_CHECK(fromUtf16(text).find('\0') == std::string::npos);

    // The optional code page of toUtf16 and fromUtf16.
    const int codePage = kCodePages[(input.options >> 1) % std::size(kCodePages)];
    const Bytes other = toUtf16(text, codePage);
    FUZZ_CHECK(other.empty() || endsWithTerminator(other));
    FUZZ_CHECK(fromUtf16(text, codePage).find('\0') == std::string::npos);
    if (ascii && codePage != 54321 && codePage != 950 && codePage != 932)
        FUZZ_CHECK(fromUtf16(other, codePage) == beforeZero);
    return 0;
}
