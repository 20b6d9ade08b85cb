/*
 * Matches names against the engine's hidden partial-file shape and deletes a session's recorded
 * partial paths, gathering the removed names and the latest error.
 */
#include "partial_files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "download/temp_file.h"

namespace rf {
bool isPartialFileName(std::string_view entryName)
{
    return hiddenNameStemOf(entryName).has_value();
}

PartialCleanup removeSessionPartialFiles(const std::vector<std::string>& partialPaths)
{
    PartialCleanup result;
    for (const std::string& path : partialPaths) {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!isPartialFileName(name))
            continue;
        struct stat st { };
        // lstat does not follow symbolic links, so a link named like a partial file is skipped
        // rather than removed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A file already gone (ENOENT) is no error; any other failure overwrites an earlier
        // message.
        if (::unlink(path.c_str()) == 0)
            result.removed.push_back(name);
        else if (errno != ENOENT)
            result.error = "remove " + path + ": " + std::strerror(errno);
    }
    return result;
}

}  // namespace rf
