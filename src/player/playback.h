#pragma once
#include <string>

namespace rf {

// The player's address for an audio address, inserted as it was cut out (no escaping):
// vendorBase + "/ls/swf/VuriVe3Varidu.swf?file=" + audio + fixed player settings.
std::string playerAddress(const std::string& vendorBase, const std::string& audioSource);
// The bare player loaded at start.
std::string barePlayerAddress(const std::string& vendorBase);

}  // namespace rf
