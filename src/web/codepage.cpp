#include "codepage.h"

#include "codepage_bytes.h"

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

bool isGbk(int codePage)
{
    return codePage == kCodePageGbk || codePage == 0;
}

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

// Per-character tables filled on first use from ICU, so that page-sized conversions run
// at table speed. 0 means "not looked up yet". Filling races are harmless: every thread
// writes the same value. The tables are small so that they stay in the cache.
constexpr char16_t kNoUnit = 0xFFFF;           // decodes to nothing ICU keeps as one unit
std::atomic<char16_t> g_pairTable[126 * 256];  // (lead-0x81)<<8|trail -> unit, or kNoUnit
std::atomic<uint32_t> g_singleTable[128];      // high byte alone -> kKnown|unit, or kKnown|kInvalid
std::atomic<uint16_t> g_encodeTable[0x10000];  // unit -> the byte, or lead<<8|trail
constexpr uint32_t kKnown = 0x80000000u;
constexpr uint32_t kInvalid = 0x40000000u;

char16_t lookUpPair(unsigned char lead, unsigned char trail)
{
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::u16string units = decodeWith(gbkConverter(), std::string_view(bytes, 2));
    const bool valid = units.size() == 1 && units[0] != u'?' && units[0] != 0xFFFD && units[0] != kNoUnit;
    const char16_t value = valid ? units[0] : kNoUnit;
    g_pairTable[(lead - 0x81) << 8 | trail].store(value, std::memory_order_relaxed);
    return value;
}

uint32_t lookUpSingle(unsigned char c)
{
    const char byte = static_cast<char>(c);
    const std::u16string units = decodeWith(gbkConverter(), std::string_view(&byte, 1));
    const bool valid = units.size() == 1 && units[0] != u'?' && units[0] != 0xFFFD;
    const uint32_t value = kKnown | (valid ? units[0] : kInvalid);
    g_singleTable[c - 0x80].store(value, std::memory_order_relaxed);
    return value;
}

uint16_t lookUpUnit(char16_t unit)
{
    const std::string bytes = encodeWith(gbkConverter(), std::u16string_view(&unit, 1));
    uint16_t value = '?';
    if (bytes.size() == 1 && bytes[0] != '\0')
        value = static_cast<unsigned char>(bytes[0]);
    else if (bytes.size() == 2)
        value = static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
    g_encodeTable[unit].store(value, std::memory_order_relaxed);
    return value;
}

// A run of non-ASCII bytes through ICU, for what the tables cannot say alone. Returns the
// end of the run; writes the units at `o` (room up to `end`) and moves `o` past them.
size_t decodeThroughIcu(std::string_view text, size_t i, char16_t** o, char16_t* end, std::vector<size_t>* offsets)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const size_t start = i;
    while (i < n && p[i] >= 0x80)
        i += (isLeadByte(p[i]) && i + 1 < n) ? 2 : 1;
    UConverter* conv = gbkConverter();
    if (!conv)
        return i;
    const std::string_view segment = text.substr(start, i - start);
    std::vector<int32_t> segmentOffsets(segment.size() + 1, 0);
    ucnv_resetToUnicode(conv);
    UChar* target = *o;
    const char* source = segment.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &target, end, &source, segment.data() + segment.size(), segmentOffsets.data(), true, &err);
    if (offsets) {
        for (UChar* u = *o; u < target; ++u)
            offsets->push_back(start + static_cast<size_t>(std::max(segmentOffsets[u - *o], 0)));
    }
    *o = target;
    return i;
}

// Code page 936 to UTF-16, character by character, with the source offset of every unit.
std::u16string gbkToUnitsWithOffsets(std::string_view text, std::vector<size_t>* offsets, bool* regularWidths)
{
    const size_t n = text.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::u16string out(n, u'\0');
    char16_t* o = out.data();
    bool regular = true;
    offsets->clear();
    offsets->reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            offsets->push_back(i);
            *o++ = c;
            ++i;
            continue;
        }
        if (isLeadByte(c) && i + 1 < n) {
            char16_t unit = g_pairTable[(c - 0x81) << 8 | p[i + 1]].load(std::memory_order_relaxed);
            if (unit == 0)
                unit = lookUpPair(c, p[i + 1]);
            if (unit != kNoUnit) {
                offsets->push_back(i);
                *o++ = unit;
                i += 2;
                continue;
            }
        } else {
            uint32_t value = g_singleTable[c - 0x80].load(std::memory_order_relaxed);
            if (value == 0)
                value = lookUpSingle(c);
            if (!(value & kInvalid)) {
                offsets->push_back(i);
                *o++ = static_cast<char16_t>(value);
                regular = false;
                ++i;
                continue;
            }
        }
        regular = false;
        i = decodeThroughIcu(text, i, &o, out.data() + out.size(), offsets);
    }
    out.resize(static_cast<size_t>(o - out.data()));
    if (regularWidths)
        *regularWidths = regular;
    return out;
}

// Code page 936 to UTF-16 into `out`, which has room for text.size() units. ASCII goes 16
// bytes at a time; a run of double-byte characters goes through the pair table; anything
// else (a lone high byte, a pair the table lacks) through the single-byte table or ICU.
size_t gbkToUnitsInto(std::string_view text, char16_t* out, bool* regularWidths)
{
    const size_t n = text.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    char16_t* o = out;
    bool regular = true;
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
#ifdef __SSE2__
            // Stores all 16 units even when fewer are ASCII: no more units than bytes are
            // ever written, so o + 16 stays within room while i + 16 <= n.
            const __m128i zero = _mm_setzero_si128();
            while (i + 16 <= n && o + 16 <= out + n) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
                const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
                if (high == 0) {
                    i += 16;
                    o += 16;
                    continue;
                }
                const unsigned ascii = static_cast<unsigned>(__builtin_ctz(high));
                i += ascii;
                o += ascii;
                goto nonAscii;
            }
#endif
            while (i < n && p[i] < 0x80)
                *o++ = p[i++];
            if (i == n)
                break;
        }
#ifdef __SSE2__
    nonAscii:
#endif
        while (i + 1 < n && isLeadByte(p[i])) {
            char16_t unit = g_pairTable[(p[i] - 0x81) << 8 | p[i + 1]].load(std::memory_order_relaxed);
            if (unit == 0)
                unit = lookUpPair(p[i], p[i + 1]);
            if (unit == kNoUnit)
                break;
            *o++ = unit;
            i += 2;
        }
        if (i == n || p[i] < 0x80)
            continue;
        if (!isLeadByte(p[i]) || i + 1 == n) {
            uint32_t value = g_singleTable[p[i] - 0x80].load(std::memory_order_relaxed);
            if (value == 0)
                value = lookUpSingle(p[i]);
            if (!(value & kInvalid)) {
                *o++ = static_cast<char16_t>(value);
                regular = false;
                ++i;
                continue;
            }
        }
        // Something ICU substitutes: the whole run of non-ASCII bytes goes through ICU.
        regular = false;
        i = decodeThroughIcu(text, i, &o, out + n, nullptr);
    }
    if (regularWidths)
        *regularWidths = regular;
    return static_cast<size_t>(o - out);
}

std::u16string gbkToUnits(std::string_view text, std::vector<size_t>* offsets = nullptr, bool* regularWidths = nullptr)
{
    if (offsets)
        return gbkToUnitsWithOffsets(text, offsets, regularWidths);
    std::u16string out(text.size(), u'\0');
    out.resize(gbkToUnitsInto(text, out.data(), regularWidths));
    return out;
}

// UTF-16 to code page 936, up to the first zero unit: ASCII directly, other units by
// table, surrogates through ICU.
std::string unitsToGbk(std::u16string_view units)
{
    std::string out(units.size() * 2, '\0');
    char* o = out.data();
    size_t i = 0;
    const size_t n = units.size();
    while (i < n) {
#ifdef __SSE2__
        // Eight units at a time while they are ASCII and not zero.
        const __m128i zero = _mm_setzero_si128();
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + i));
            const __m128i stop =
                _mm_or_si128(_mm_cmpeq_epi16(v, zero),
                             _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), zero), _mm_set1_epi16(-1)));
            if (_mm_movemask_epi8(stop) != 0)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
            i += 8;
        }
        if (i == n)
            break;
#endif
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
            while (end < n && units[end] >= 0xD800 && units[end] <= 0xDFFF)
                ++end;
            const std::string bytes = encodeWith(gbkConverter(), units.substr(i, end - i));
            const size_t at = static_cast<size_t>(o - out.data());
            out.resize(std::max(out.size(), at + bytes.size()));
            o = std::copy(bytes.begin(), bytes.end(), out.data() + at);
            i = end;
            continue;
        }
        uint16_t value = g_encodeTable[unit].load(std::memory_order_relaxed);
        if (value == 0)
            value = lookUpUnit(unit);
        if (value > 0xFF)
            *o++ = static_cast<char>(value >> 8);
        *o++ = static_cast<char>(value & 0xFF);
        ++i;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

bool isSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Per unit: the unit it becomes on a trip through code page 936 and back (itself, or "?" where
// the code page has no such character), so page-sized text can make the trip without its
// bytes. 0 means "not looked up yet"; kComplexTrip: the trip gives something other than one
// unit (surrogates are never looked up here). Filling races are harmless.
constexpr char16_t kComplexTrip = 0xFFFF;
std::atomic<char16_t> g_tripTable[0x10000];

char16_t lookUpTrip(char16_t unit)
{
    const std::u16string back = gbkToUnits(unitsToGbk(std::u16string_view(&unit, 1)));
    const char16_t value = back.size() == 1 && back[0] != 0 ? back[0] : kComplexTrip;
    g_tripTable[unit].store(value, std::memory_order_relaxed);
    return value;
}

char16_t tripOf(char16_t unit)
{
    const char16_t value = g_tripTable[unit].load(std::memory_order_relaxed);
    return value != 0 ? value : lookUpTrip(unit);
}

// Every code-page-936 character is encoded on its own and decodes on its own (no byte of one
// joins another), so the trip of a text is the trip of each unit, and of each run of
// surrogates, one after the other.
std::u16string unitsThroughGbk(std::u16string_view units)
{
    const size_t n = units.size();
    std::u16string out(n, u'\0');
    char16_t* o = out.data();
    size_t i = 0;
    while (i < n) {
#ifdef __SSE2__
        // Eight ASCII units at a time.
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (i + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            o += 8;
            i += 8;
        }
        if (i == n)
            break;
#endif
        const char16_t unit = units[i];
        if (unit < 0x80) {
            *o++ = unit;
            ++i;
            continue;
        }
        if (!isSurrogate(unit)) {
            const char16_t trip = tripOf(unit);
            if (trip != kComplexTrip) {
                *o++ = trip;
                ++i;
                continue;
            }
        }
        size_t end = i + 1;
        while (end < n && (isSurrogate(units[end]) || (units[end] >= 0x80 && tripOf(units[end]) == kComplexTrip)))
            ++end;
        const std::u16string back = gbkToUnits(unitsToGbk(units.substr(i, end - i)));
        const size_t at = static_cast<size_t>(o - out.data());
        if (at + back.size() + (n - end) > out.size())
            out.resize(at + back.size() + (n - end));
        o = std::copy(back.begin(), back.end(), out.data() + at);
        i = end;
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

bool isCombining(char16_t unit)
{
    return unit >= 0x300 && u_getCombiningClass(unit) != 0;
}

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
        const int32_t length =
            unorm2_normalize(nfc, sequence.data(), static_cast<int32_t>(sequence.size()), composed, 64, &err);
        out.append(units.substr(copied, base - copied));
        bool replaced = false;
        if (U_SUCCESS(err) && length > 0 && static_cast<size_t>(length) < sequence.size()) {
            UErrorCode encodeErr = U_ZERO_ERROR;
            encodeWith(strictGbkConverter(), std::u16string_view(composed, static_cast<size_t>(length)), &encodeErr);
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
    // As fromUtf16(toUtf16(utf8), 936), without the UTF-16LE bytes between: text without a
    // zero byte decodes to units without a zero unit, and none encodes to a zero byte.
    return unitsToGbk(decodeWith(utf8Converter(), utf8.substr(0, utf8.find('\0'))));
}

std::u16string utf8ToAnsiUnits(std::string_view utf8)
{
    // One pass: ASCII 16 bytes at a time, well-formed two- and three-byte sequences (all of
    // the Basic Multilingual Plane but surrogates) decoded here and sent through the trip
    // table. Any other run of non-ASCII bytes goes through ICU as utf8ToAnsi decodes it; an
    // ASCII byte ends every sequence, well-formed or not, so a run decodes alone.
    const std::string_view text = utf8.substr(0, utf8.find('\0'));
    const size_t n = text.size();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // No more units than bytes: each unit here takes at least one byte.
    std::u16string out(n, u'\0');
    char16_t* o = out.data();
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
#ifdef __SSE2__
            const __m128i zero = _mm_setzero_si128();
            while (i + 16 <= n) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
                if (high != 0)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
                i += 16;
                o += 16;
            }
#endif
            while (i < n && p[i] < 0x80)
                *o++ = p[i++];
            continue;
        }
        const size_t runStart = i;
        const char16_t* const runOut = o;
        bool regular = true;
        while (i < n && p[i] >= 0x80) {
            const unsigned c = p[i];
            char16_t unit = 0;
            if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                unit = static_cast<char16_t>((c & 0x1F) << 6 | (p[i + 1] & 0x3F));
                i += 2;
            } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
                       (c != 0xE0 || p[i + 1] >= 0xA0) && (c != 0xED || p[i + 1] < 0xA0)) {
                unit = static_cast<char16_t>((c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
                i += 3;
            } else {
                regular = false;
                break;
            }
            const char16_t trip = tripOf(unit);
            if (trip == kComplexTrip) {
                regular = false;
                break;
            }
            *o++ = trip;
        }
        if (regular)
            continue;
        // The whole run again, through ICU and the trip of each of its units.
        size_t end = i;
        while (end < n && p[end] >= 0x80)
            ++end;
        const std::u16string run = unitsThroughGbk(decodeWith(utf8Converter(), text.substr(runStart, end - runStart)));
        const size_t at = static_cast<size_t>(runOut - out.data());
        if (at + run.size() + (n - end) > out.size())
            out.resize(at + run.size() + (n - end));
        o = std::copy(run.begin(), run.end(), out.data() + at);
        i = end;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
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

size_t ansiToUnitsInto(std::string_view text, char16_t* out, bool* regularWidths)
{
    return gbkToUnitsInto(text.substr(0, text.find('\0')), out, regularWidths);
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
