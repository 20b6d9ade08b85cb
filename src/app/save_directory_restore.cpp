/*
 * Restores the save directory into an edit control from the settings file, or from a default.
 */
#include "save_directory.h"

#include "edit_control.h"
#include "profile_file.h"

namespace rf {

void restoreSaveDirectory(EditControl& saveDirEdit, const std::string& settingsPath, const std::string& defaultDir)
{
    saveDirEdit.setText(readProfileString(settingsPath, saveDirSection(), saveDirKey()));
    if (!saveDirEdit.text().empty())
        return;
    saveDirEdit.setText(defaultDir);
    // Only a default that had to be created is written to the settings file.
    if (!directoryExists(defaultDir)) {
        ensureDirectory(defaultDir);
        writeProfileString(settingsPath, saveDirSection(), saveDirKey(), saveDirEdit.text());
    }
}

}  // namespace rf
