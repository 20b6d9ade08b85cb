#include "safe_file_name.h"

#include "web/codepage.h"
#include "web/codepage_bytes.h"

#include <string_view>
#include <vector>

namespace rf {
namespace {

// The characters of text as byte lengths (1 or 2), with every byte that starts no valid
// character replaced first, so no rule below can be hidden behind a stray lead byte.
std::vector<size_t> validCharacters(std::string& text)
{
    std::vector<size_t> lengths;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isLeadByte(c) && i + 1 < text.size() && isTrailByte(static_cast<unsigned char>(text[i + 1]))) {
            lengths.push_back(2);
            i += 2;
            continue;
        }
        if (c == 0xFF || isLeadByte(c))
            text[i] = kFileNameReplacement;
        lengths.push_back(1);
        ++i;
    }
    return lengths;
}

size_t utf8Length(std::string_view character)
{
    const unsigned char c = static_cast<unsigned char>(character[0]);
    return c < 0x80 ? 1 : ansiToUtf8(character).size();
}

}  // namespace

std::string safeFileName(const std::string& ansiName)
{
    std::string text = ansiName;
    const std::vector<size_t> lengths = validCharacters(text);

    std::string result;
    std::vector<size_t> resultLengths;
    result.reserve(text.size());
    size_t i = 0;
    for (const size_t length : lengths) {
        if (length == 2) {
            result.append(text, i, 2);
        } else {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const bool dotPair = c == '.' && i + 1 < text.size() && text[i + 1] == '.';
            if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || dotPair)
                result.push_back(kFileNameReplacement);
            else
                result.push_back(static_cast<char>(c));
        }
        resultLengths.push_back(length);
        i += length;
    }
    if (result.empty() || result == ".")
        return std::string(1, kFileNameReplacement);

    std::vector<size_t> diskLengths;
    size_t diskSize = 0;
    for (size_t at = 0, k = 0; k < resultLengths.size(); at += resultLengths[k], ++k) {
        diskLengths.push_back(utf8Length(std::string_view(result).substr(at, resultLengths[k])));
        diskSize += diskLengths.back();
    }
    if (diskSize <= kSafeFileNameMax)
        return result;

    // Keep a short extension ("name.mp3" stays an .mp3); it is ASCII, so its bytes are the same
    // on disk.
    std::string extension;
    const size_t dot = result.rfind('.');
    if (dot != std::string::npos && dot > 0 && result.size() - dot <= 10) {
        bool plain = true;
        for (size_t k = dot; k < result.size(); ++k)
            plain = plain && static_cast<unsigned char>(result[k]) < 0x80;
        if (plain)
            extension = result.substr(dot);
    }
    // The stem's characters, cut where the next one would not fit.
    const size_t stemBytes = result.size() - extension.size();
    size_t end = 0;
    size_t used = extension.size();
    for (size_t k = 0; k < resultLengths.size() && end + resultLengths[k] <= stemBytes; ++k) {
        if (used + diskLengths[k] > kSafeFileNameMax)
            break;
        used += diskLengths[k];
        end += resultLengths[k];
    }
    return result.substr(0, end) + extension;
}

}  // namespace rf
