#pragma once
#include <string>

namespace rf {

// Sets the user agent (code page 936 text) of every browser view of the process, as it is,
// leading blank included. True when the profile took it.
bool setBrowserUserAgent(const std::string& ansiText);
// The user agent the browser views send (code page 936 text), without the leading blank.
std::string browserUserAgent();

}  // namespace rf
