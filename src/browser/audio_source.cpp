#include "audio_source.h"

#include "web/html_text.h"

namespace rf {

std::string audioAttributeValue(const std::string& markup)
{
    static const std::string leftMarker = "autoplay=\"autoplay\" src=\"";
    const size_t start = markup.find(leftMarker);
    if (start == std::string::npos)
        return {};
    const size_t from = start + leftMarker.size();
    const size_t end = markup.find('"', from);
    if (end == std::string::npos)
        return {};
    // An attribute value carries no markup, only entities: a raw "<" or ">" in it is text,
    // so it is escaped before htmlToText decodes the entities.
    std::string value;
    for (const char c : markup.substr(from, end - from)) {
        if (c == '<')
            value += "&lt;";
        else if (c == '>')
            value += "&gt;";
        else
            value += c;
    }
    return htmlToText(value);
}

}  // namespace rf
