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

namespace rf {
namespace {

constexpr std::string_view kSuffix = ".part";
constexpr size_t kTagLength = 8;
// "." + "." + tag + ".part", as the engine counts it when it cuts a long name.
constexpr size_t kDecoration = 2 + kTagLength + kSuffix.size();

bool isTagChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// The stem of a partial file name, or nothing when the name is not one.
std::optional<std::string_view> stemOf(std::string_view name)
{
    if (name.size() < kDecoration || name.front() != '.' || !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view rest = name.substr(0, name.size() - kSuffix.size());
    const std::string_view tag = rest.substr(rest.size() - kTagLength);
    for (const char ch : tag) {
        if (!isTagChar(ch))
            return std::nullopt;
    }
    if (rest[rest.size() - kTagLength - 1] != '.')
        return std::nullopt;
    return rest.substr(1, rest.size() - kTagLength - 2);
}

// The longest prefix of at most limit bytes that does not end inside a UTF-8 character,
// the same cut the engine makes.
std::string_view cutUtf8(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

size_t nameMaxOf(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

PartialCleanup removeMatching(const std::string& folder,
                              const std::function<bool(std::string_view)>& matches)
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
        struct stat st {};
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
    return stemOf(entryName).has_value();
}

bool isPartialFileFor(std::string_view entryName, std::string_view targetName, size_t nameMax)
{
    const std::optional<std::string_view> stem = stemOf(entryName);
    return stem && !targetName.empty() &&
           *stem == cutUtf8(targetName, nameMax > kDecoration ? nameMax - kDecoration : 0);
}

PartialCleanup removePartialFilesFor(const std::string& targetPath)
{
    const size_t slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    if (name.empty())
        return {};
    const size_t nameMax = nameMaxOf(folder);
    return removeMatching(folder, [&](std::string_view entry) {
        return isPartialFileFor(entry, name, nameMax);
    });
}

PartialCleanup removeAllPartialFiles(const std::string& folder)
{
    return removeMatching(folder, [](std::string_view entry) { return isPartialFileName(entry); });
}

}  // namespace rf
