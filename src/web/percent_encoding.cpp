/*
 * Escapes the bytes the caller's predicate picks, high nibble first. Example: byte 0x20 becomes
 * "%20" and 0xE4 becomes "%E4".
 */
#include "percent_encoding.h"

namespace rf {

std::string percentEncode(std::string_view text, bool (*escape)(unsigned char byte))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (escape(byte)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace rf
