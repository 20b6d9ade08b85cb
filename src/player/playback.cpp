#include "playback.h"

namespace rf {

std::string playerAddress(const std::string& vendorBase, const std::string& audioSource)
{
    return barePlayerAddress(vendorBase) + "?file=" + audioSource
           + "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90";
}

std::string barePlayerAddress(const std::string& vendorBase)
{
    return vendorBase + "/ls/swf/VuriVe3Varidu.swf";
}

}  // namespace rf
