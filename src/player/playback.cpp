/*
 * Builds the player's address, percent-encoding only the bytes that would end or change its file
 * parameter.
 */
#include "playback.h"

#include "web/percent_encoding.h"

namespace rf {

namespace {

// What would end or change the `file` parameter.
bool endsFileParameter(unsigned char byte)
{
    // Bytes up to 0x20 cover blanks and control bytes; a "+" is encoded so it is not read as a
    // space.
    return byte == '%' || byte == '&' || byte == '#' || byte == '+' || byte <= 0x20 || byte == 0x7F;
}

}  // namespace

std::string playerAddress(const std::string& vendorBase, const std::string& audioSource)
{
    return barePlayerAddress(vendorBase) + "?file=" + percentEncode(audioSource, endsFileParameter) +
           "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90";
}

std::string barePlayerAddress(const std::string& vendorBase)
{
    return vendorBase + "/ls/swf/VuriVe3Varidu.swf";
}

}  // namespace rf
