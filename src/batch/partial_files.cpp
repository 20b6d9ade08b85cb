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
namespace {

size_t nameMaxOf(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

PartialCleanup removeMatching(const std::string& folder, const std::function<bool(std::string_view)>& matches)
{
    PartialCleanup result;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        if (errno != ENOENT)
            result.error = "open folder " + folder + ": " + std::strerror(errno);
        return result;
    }
    const int dirFd = ::dirfd(dir);
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (matches(entry->d_name))
            found.emplace_back(entry->d_name);
    }
    for (const std::string& name : found) {
        struct stat st { };
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            result.removed.push_back(name);
        else if (errno != ENOENT)
            result.error = "remove " + name + ": " + std::strerror(errno);
    }
    ::closedir(dir);
    return result;
}

}  // namespace

bool isPartialFileName(std::string_view entryName)
{
    return hiddenNameStemOf(entryName).has_value();
}

bool isPartialFileFor(std::string_view entryName, std::string_view targetName, size_t nameMax)
{
    const std::optional<std::string_view> stem = hiddenNameStemOf(entryName);
    return stem && !targetName.empty() && *stem == hiddenNameStem(targetName, nameMax);
}

PartialCleanup removePartialFilesFor(const std::string& targetPath)
{
    const size_t slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (name.empty())
        return {};
    const size_t nameMax = nameMaxOf(folder);
    return removeMatching(folder, [&](std::string_view entry) { return isPartialFileFor(entry, name, nameMax); });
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
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(path.c_str()) == 0)
            result.removed.push_back(name);
        else if (errno != ENOENT)
            result.error = "remove " + path + ": " + std::strerror(errno);
    }
    return result;
}

PartialCleanup removeAllPartialFiles(const std::string& folder)
{
    return removeMatching(folder, [](std::string_view entry) { return isPartialFileName(entry); });
}

}  // namespace rf
