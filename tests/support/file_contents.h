#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace rf::test {

// The bytes of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path& path);
// Each file of a folder by name with its bytes, so a test compares a whole folder at once:
// nothing missing, nothing extra, nothing partial.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder);

}  // namespace rf::test
