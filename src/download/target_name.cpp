/*
 * Supplies checks for a target path: whether its last component fits the folder's name-length
 * limit, and, when the name is taken, numbered variants "(1)" to "(99)" probed with lstat until
 * one is free.
 */
#include "target_name.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace rf {

std::string numberedName(const std::string& path, int number)
{
    const size_t slash = path.rfind('/');
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A dot that sits only in a folder name, as in "a.b/file", is ignored, which gives
    // "a.b/file(2)".
    if (dot == std::string::npos || dot < baseStart)
        dot = path.size();
    return path.substr(0, dot) + "(" + std::to_string(number) + ")" + path.substr(dot);
}

std::optional<int64_t> existingSize(const std::string& path)
{
    struct stat st { };
    // lstat counts a symbolic link as taken, even one whose target is missing.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

std::optional<std::string> nameProblem(const std::string& path, size_t* nameMax)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    *nameMax = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    if (base.empty() || base == "." || base == "..")
        return "no file name in " + path;
    if (base.size() > *nameMax) {
        return "the file name takes " + std::to_string(base.size()) + " bytes, more than the " +
               std::to_string(*nameMax) + " its folder allows: " + path;
    }
    return std::nullopt;
}

std::optional<std::string> firstFreeNumberedName(const std::string& path)
{
    for (int n = 1; n <= 99; ++n) {
        std::string candidate = numberedName(path, n);
        if (!existingSize(candidate))
            return candidate;
    }
    // All 99 numbered names exist.
    return std::nullopt;
}

}  // namespace rf
