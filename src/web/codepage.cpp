#include "codepage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace rf {

namespace {

struct ConverterCloser {
    void operator()(UConverter* conv) const { ucnv_close(conv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Undecodable bytes become "?", as the Windows conversion does for code page 936.
void toUnicodeQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    const UChar question = u'?';
    ucnv_cbToUWriteUChars(args, &question, 1, 0, err);
}

ConverterPtr openConverter(const char* name, bool strict = false)
{
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr conv(ucnv_open(name, &err));
    if (U_FAILURE(err))
        return nullptr;
    if (strict) {
        ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    } else {
        ucnv_setSubstChars(conv.get(), "?", 1, &err);
        ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
        if (std::string_view(name) != "UTF-8")
            ucnv_setToUCallBack(conv.get(), toUnicodeQuestionMark, nullptr, nullptr, nullptr, &err);
    }
    return U_SUCCESS(err) ? std::move(conv) : nullptr;
}

constexpr const char* kGbkName = "windows-936-2000";

// Converters are not thread-safe: each thread keeps its own.
UConverter* gbkConverter()
{
    thread_local ConverterPtr conv = openConverter(kGbkName);
    return conv.get();
}

UConverter* strictGbkConverter()
{
    thread_local ConverterPtr conv = openConverter(kGbkName, true);
    return conv.get();
}

UConverter* utf8Converter()
{
    thread_local ConverterPtr conv = openConverter("UTF-8");
    return conv.get();
}

bool isGbk(int codePage) { return codePage == kCodePageGbk || codePage == 0; }

// A converter for a code page other than 936 and UTF-8; null when ICU has none.
ConverterPtr openOtherConverter(int codePage)
{
    const std::string number = std::to_string(codePage);
    if (ConverterPtr conv = openConverter(("windows-" + number).c_str()))
        return conv;
    return openConverter(("ibm-" + number).c_str());
}

std::u16string decodeWith(UConverter* conv, std::string_view bytes)
{
    std::u16string out;
    if (!conv || bytes.empty())
        return out;
    out.resize(bytes.size() + 1);
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                   static_cast<int32_t>(bytes.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(length) + 1);
        err = U_ZERO_ERROR;
        length = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                               static_cast<int32_t>(bytes.size()), &err);
    }
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING)
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string encodeWith(UConverter* conv, std::u16string_view units, UErrorCode* status = nullptr)
{
    std::string out;
    if (!conv || units.empty())
        return out;
    out.resize(units.size() * 3 + 1);
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                     static_cast<int32_t>(units.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(length) + 1);
        err = U_ZERO_ERROR;
        length = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                 static_cast<int32_t>(units.size()), &err);
    }
    if (status)
        *status = err;
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING)
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Per-character tables filled on first use from ICU, so that page-sized conversions run
// at table speed. A value of 0 means "not looked up yet". Filling races are harmless: every
// thread writes the same value.
std::atomic<uint32_t> g_decodeTable[0x10000];  // byte or lead<<8|trail -> kKnown|unit, or kKnown|kInvalid
std::atomic<uint32_t> g_encodeTable[0x10000];  // unit -> kKnown|length<<16|bytes
constexpr uint32_t kKnown = 0x80000000u;
constexpr uint32_t kInvalid = 0x40000000u;

// One code-page-936 character (1 or 2 bytes) looked up in ICU: the table value for it.
uint32_t lookUpChar(unsigned key, std::string_view bytes)
{
    const std::u16string units = decodeWith(gbkConverter(), bytes);
    const bool valid = units.size() == 1 && units[0] != u'?' && units[0] != 0xFFFD;
    const uint32_t value = kKnown | (valid ? units[0] : kInvalid);
    g_decodeTable[key].store(value, std::memory_order_relaxed);
    return value;
}

uint32_t lookUpUnit(char16_t unit)
{
    const std::string bytes = encodeWith(gbkConverter(), std::u16string_view(&unit, 1));
    uint32_t value = kKnown | 1u << 16 | '?';
    if (bytes.size() == 1)
        value = kKnown | 1u << 16 | static_cast<unsigned char>(bytes[0]);
    else if (bytes.size() == 2)
        value = kKnown | 2u << 16 | static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
    g_encodeTable[unit].store(value, std::memory_order_relaxed);
    return value;
}

// Code page 936 to UTF-16. `regularWidths` tells whether every unit came from one ASCII
// byte or from one valid double-byte character.
std::u16string gbkToUnits(std::string_view text, std::vector<size_t>* offsets = nullptr,
                          bool* regularWidths = nullptr)
{
    const size_t n = text.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::u16string out(n, u'\0');
    char16_t* o = out.data();
    bool regular = true;
    if (offsets) {
        offsets->clear();
        offsets->reserve(n);
    }
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
#ifdef __SSE2__
            if (!offsets && i + 16 <= n) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                if (_mm_movemask_epi8(bytes) == 0) {
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
                    o += 16;
                    i += 16;
                    continue;
                }
            }
#endif
            if (offsets)
                offsets->push_back(i);
            *o++ = c;
            ++i;
            continue;
        }
        const bool pair = c <= 0xFE && c != 0x80 && i + 1 < n;
        const unsigned key = pair ? (c << 8 | p[i + 1]) : c;
        uint32_t value = g_decodeTable[key].load(std::memory_order_relaxed);
        if (value == 0)
            value = lookUpChar(key, text.substr(i, pair ? 2 : 1));
        if (!(value & kInvalid)) {
            if (offsets)
                offsets->push_back(i);
            *o++ = static_cast<char16_t>(value);
            regular = regular && pair;
            i += pair ? 2 : 1;
            continue;
        }
        // Something ICU substitutes: the whole run of non-ASCII bytes goes through ICU.
        regular = false;
        const size_t start = i;
        while (i < n && p[i] >= 0x80)
            i += (isLeadByte(p[i]) && i + 1 < n) ? 2 : 1;
        UConverter* conv = gbkConverter();
        if (!conv)
            continue;
        const std::string_view segment = text.substr(start, i - start);
        std::vector<int32_t> segmentOffsets(segment.size() + 1, 0);
        ucnv_resetToUnicode(conv);
        UChar* target = o;
        const char* source = segment.data();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(conv, &target, out.data() + out.size(), &source, segment.data() + segment.size(),
                       segmentOffsets.data(), true, &err);
        if (offsets) {
            for (UChar* u = o; u < target; ++u)
                offsets->push_back(start + static_cast<size_t>(std::max(segmentOffsets[u - o], 0)));
        }
        o = target;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    if (regularWidths)
        *regularWidths = regular;
    return out;
}

// UTF-16 to code page 936, up to the first zero unit: ASCII directly, other units by
// table, surrogates through ICU.
std::string unitsToGbk(std::u16string_view units)
{
    std::string out(units.size() * 2, '\0');
    char* o = out.data();
    size_t i = 0;
    while (i < units.size()) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            if (unit == 0)
                break;
            *o++ = static_cast<char>(unit);
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            size_t end = i;
            while (end < units.size() && units[end] >= 0xD800 && units[end] <= 0xDFFF)
                ++end;
            const std::string bytes = encodeWith(gbkConverter(), units.substr(i, end - i));
            const size_t at = static_cast<size_t>(o - out.data());
            out.resize(std::max(out.size(), at + bytes.size()));
            o = std::copy(bytes.begin(), bytes.end(), out.data() + at);
            i = end;
            continue;
        }
        uint32_t value = g_encodeTable[unit].load(std::memory_order_relaxed);
        if (value == 0)
            value = lookUpUnit(unit);
        if ((value >> 16 & 3) == 2)
            *o++ = static_cast<char>(value >> 8 & 0xFF);
        *o++ = static_cast<char>(value & 0xFF);
        ++i;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

bool hasCombiningMark(std::u16string_view units)
{
    for (char16_t u : units) {
        if (u >= 0x300 && u_getCombiningClass(u) != 0)
            return true;
    }
    return false;
}

std::u16string unitsOf(std::string_view utf16)
{
    std::u16string units(utf16.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                         (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
    return units;
}

Bytes bytesOf(std::u16string_view units, bool terminator)
{
    Bytes out;
    out.resize((units.size() + (terminator ? 1 : 0)) * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

std::u16string_view untilZeroUnit(std::u16string_view units)
{
    return units.substr(0, units.find(u'\0'));
}

bool isCombining(char16_t unit) { return unit >= 0x300 && u_getCombiningClass(unit) != 0; }

// A base character followed by combining marks becomes the precomposed character where
// code page 936 has one; otherwise the sequence stays as it is.
std::u16string precompose(std::u16string_view units)
{
    std::u16string out;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err))
        return std::u16string(units);
    size_t copied = 0;
    for (size_t i = 1; i < units.size(); ++i) {
        if (!isCombining(units[i]) || isCombining(units[i - 1]))
            continue;
        const size_t base = i - 1;
        size_t end = i;
        while (end < units.size() && isCombining(units[end]))
            ++end;
        const std::u16string_view sequence = units.substr(base, end - base);
        UChar composed[64];
        err = U_ZERO_ERROR;
        const int32_t length = unorm2_normalize(nfc, sequence.data(), static_cast<int32_t>(sequence.size()),
                                                composed, 64, &err);
        out.append(units.substr(copied, base - copied));
        bool replaced = false;
        if (U_SUCCESS(err) && length > 0 && static_cast<size_t>(length) < sequence.size()) {
            UErrorCode encodeErr = U_ZERO_ERROR;
            encodeWith(strictGbkConverter(), std::u16string_view(composed, static_cast<size_t>(length)),
                       &encodeErr);
            if (U_SUCCESS(encodeErr)) {
                out.append(composed, static_cast<size_t>(length));
                replaced = true;
            }
        }
        if (!replaced)
            out.append(sequence);
        copied = end;
        i = end;
    }
    if (copied == 0)
        return std::u16string(units);
    out.append(units.substr(copied));
    return out;
}

}  // namespace

Bytes toUtf16(std::string_view text, int codePage)
{
    const std::string_view input = text.substr(0, text.find('\0'));
    std::u16string units;
    if (isGbk(codePage)) {
        units = gbkToUnits(input);
    } else if (codePage == kCodePageUtf8) {
        units = decodeWith(utf8Converter(), input);
    } else {
        ConverterPtr conv = openOtherConverter(codePage);
        if (!conv)
            return {};
        units = decodeWith(conv.get(), input);
    }
    return bytesOf(units, true);
}

std::string fromUtf16(std::string_view utf16, std::optional<int> codePage)
{
    const std::u16string units = unitsOf(utf16);
    const std::u16string_view input = untilZeroUnit(units);
    const int cp = codePage.value_or(kCodePageGbk);
    std::string out;
    if (isGbk(cp)) {
        out = unitsToGbk(input);
    } else if (cp == kCodePageUtf8) {
        out = encodeWith(utf8Converter(), input);
    } else {
        ConverterPtr conv = openOtherConverter(cp);
        if (!conv)
            return {};
        out = encodeWith(conv.get(), input);
    }
    return untilZero(out);
}

std::string utf8ToAnsi(std::string_view utf8)
{
    return fromUtf16(toUtf16(utf8, kCodePageUtf8), kCodePageGbk);
}

Bytes ansiToUtf16(std::string_view text, bool dropTerminator)
{
    const std::string_view input = text.substr(0, text.find('\0'));
    if (input.empty())
        return {};
    return bytesOf(gbkToUnits(input), !dropTerminator);
}

std::string utf16ToAnsi(std::string_view utf16)
{
    const std::u16string units = unitsOf(utf16);
    return untilZero(unitsToGbk(precompose(untilZeroUnit(units))));
}

std::u16string ansiToUnits(std::string_view text, std::vector<size_t>* byteOffsets, bool* regularWidths)
{
    return gbkToUnits(text.substr(0, text.find('\0')), byteOffsets, regularWidths);
}

std::string unitsToAnsi(std::u16string_view units, bool precomposed)
{
    if (precomposed && hasCombiningMark(units))
        return unitsToGbk(precompose(untilZeroUnit(units)));
    return unitsToGbk(units);
}

std::string ansiToUtf8(std::string_view text)
{
    const std::u16string units = gbkToUnits(text.substr(0, text.find('\0')));
    if (units.empty())
        return {};
    std::string out(units.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err))
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace rf
