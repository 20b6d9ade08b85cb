#pragma once
#include <string>

namespace rf {

class EditControl;

// Paths are system text with "/" separators.
// Whether a file or directory of that name exists; one trailing "/" is dropped first.
bool directoryExists(const std::string& ansiPath);
// Creates every missing directory up to the last "/" (one is appended when missing).
// A failure is not reported.
void ensureDirectory(const std::string& ansiPath);

// The settings file's section and key that hold the save directory (system text).
std::string saveDirSection();
std::string saveDirKey();

// Puts the saved directory into `saveDirEdit`; on first use the default, created and
// written to the settings file when it did not exist yet.
void restoreSaveDirectory(EditControl& saveDirEdit, const std::string& settingsPath, const std::string& defaultDir);

}  // namespace rf
