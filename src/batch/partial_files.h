#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// The download engine writes a file under a hidden name beside its target,
// ".<name>.<8 of a-z0-9>.part" (the name cut to fit the folder's name limit), and renames it
// only once it is whole. A killed program leaves that file behind; these find and remove
// exactly such files, never any other.

// Whether `entryName` has the shape of the engine's partial file for any target.
bool isPartialFileName(std::string_view entryName);

struct PartialCleanup {
    std::vector<std::string> removed;  // names removed
    std::string error;                 // empty when every match was removed (UTF-8)
};

// Removes the partial files a session's own downloads made (UTF-8 paths, as the engine gave
// them through DownloadTask::partialFileCallback), when an interrupted run continues. Exactly
// those, and only where they still have the hidden shape and are regular files: a look-alike
// the user made, another instance's live partial file and anything else in the save folder
// are never touched, whatever their names. A path already gone is no error.
PartialCleanup removeSessionPartialFiles(const std::vector<std::string>& partialPaths);

}  // namespace rf
