#pragma once
#include <string>

namespace rf {

// The player's address for an audio address: the characters that would end or change the
// `file` parameter ("%", "&", "#", "+", blanks and controls) are percent-encoded, so a signed
// address keeps its own query; everything else stands as given:
// vendorBase + "/ls/swf/VuriVe3Varidu.swf?file=" + audio + fixed player settings.
std::string playerAddress(const std::string& vendorBase, const std::string& audioSource);
// The bare player loaded at start.
std::string barePlayerAddress(const std::string& vendorBase);

}  // namespace rf
