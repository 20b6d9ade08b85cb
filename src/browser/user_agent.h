#pragma once
#include <string>

namespace rf {

// The agent the program's pages are read with (a tablet's browser, for which the site writes
// its audio element), leading blank included.
inline constexpr const char* kBrowserUserAgent =
    " Mozilla/5.0 (iPad; CPU OS 4_3_5 like Mac OS X; en-us) AppleWebKit/533.17.9 (KHTML, like Gecko) "
    "Version/5.0.2 Mobile/8L1 Safari/6533.18.5";

// Sets the user agent (code page 936 text) of every browser view of the process, as it is,
// leading blank included. True when the profile took it.
bool setBrowserUserAgent(const std::string& ansiText);
// The user agent the browser views send (code page 936 text), without the leading blank.
std::string browserUserAgent();

}  // namespace rf
