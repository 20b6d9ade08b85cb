#pragma once
#include <string>
#include <string_view>

namespace rf {

inline constexpr const char* kProgramVersion = "1.0";

// Whether `own` sorts strictly before `published`, byte by byte on unsigned values, a text
// that is the start of a longer one sorting first. Nothing is trimmed or parsed.
bool isNewerVersion(std::string_view published, std::string_view own = kProgramVersion);

// Asks the maker's site for the latest version and its download address; when it is newer,
// says so, opens the address and ends the program (exit code 0) without returning.
void checkForUpdate(const std::string& vendorBase);

}  // namespace rf
