#include "safe_file_name.h"

namespace rf {
namespace {

bool isLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// Byte length of the character starting at i.
size_t charLength(const std::string& text, size_t i)
{
    return isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cutAtBoundary(const std::string& text, size_t limit)
{
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = end + charLength(text, end);
        if (next > limit)
            break;
        end = next;
    }
    return text.substr(0, end);
}

}  // namespace

std::string safeFileName(const std::string& ansiName)
{
    std::string result;
    result.reserve(ansiName.size());
    for (size_t i = 0; i < ansiName.size();) {
        const size_t length = charLength(ansiName, i);
        if (length == 2) {
            result.append(ansiName, i, 2);
        } else {
            const unsigned char c = static_cast<unsigned char>(ansiName[i]);
            const bool dotPair = c == '.' && i + 1 < ansiName.size() && ansiName[i + 1] == '.';
            if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || dotPair)
                result.push_back(kFileNameReplacement);
            else
                result.push_back(static_cast<char>(c));
        }
        i += length;
    }
    if (result == ".")
        result = std::string(1, kFileNameReplacement);
    if (result.size() <= kSafeFileNameMax)
        return result;

    // Keep a short extension ("name.mp3" stays an .mp3).
    std::string extension;
    const size_t dot = result.rfind('.');
    if (dot != std::string::npos && dot > 0 && result.size() - dot <= 10) {
        bool plain = true;
        for (size_t k = dot; k < result.size(); ++k)
            plain = plain && static_cast<unsigned char>(result[k]) < 0x80;
        if (plain)
            extension = result.substr(dot);
    }
    const std::string stem = result.substr(0, result.size() - extension.size());
    return cutAtBoundary(stem, kSafeFileNameMax - extension.size()) + extension;
}

}  // namespace rf
