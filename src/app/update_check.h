#pragma once
#include <string>
#include <string_view>

namespace rf {

inline constexpr const char* kProgramVersion = "1.0";

// Whether `published`, trimmed of white space, is a version (digits separated by dots) newer
// than `own`, compared number by number ("1.10" is newer than "1.9", "1.0.1" than "1.0").
// Anything else (an error page, an empty answer) is never newer.
bool isNewerVersion(std::string_view published, std::string_view own = kProgramVersion);

// Asks the maker's site, off the window's thread, for the latest version and then for its
// download address; when the version is newer, says so, opens the address and ends the
// program (exit code 0). Returns at once.
void checkForUpdate(const std::string& vendorBase);

}  // namespace rf
