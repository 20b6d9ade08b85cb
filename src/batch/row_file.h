#pragma once
#include <string>

namespace rf {

// Where a batch row's sound is saved (UTF-8): the save folder joined with the row's name
// made safe and ".mp3", or, for a row without a name, the last segment of its address, as
// a download of the row names its file.
std::string rowFilePath(const std::string& saveDirText, const std::string& rowName, const std::string& rowAddress);

}  // namespace rf
