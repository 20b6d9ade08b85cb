#include "playback.h"

namespace rf {

namespace {

std::string encodeParameter(const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '&' || c == '#' || c == '+' || byte <= 0x20 || byte == 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string playerAddress(const std::string& vendorBase, const std::string& audioSource)
{
    return barePlayerAddress(vendorBase) + "?file=" + encodeParameter(audioSource)
           + "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90";
}

std::string barePlayerAddress(const std::string& vendorBase)
{
    return vendorBase + "/ls/swf/VuriVe3Varidu.swf";
}

}  // namespace rf
