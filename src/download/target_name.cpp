#include "target_name.h"

#include <sys/stat.h>

namespace rf {

std::string numberedName(const std::string& path, int number)
{
    const size_t slash = path.rfind('/');
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < baseStart)
        dot = path.size();
    return path.substr(0, dot) + "(" + std::to_string(number) + ")" + path.substr(dot);
}

std::optional<int64_t> existingSize(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

std::optional<std::string> firstFreeNumberedName(const std::string& path)
{
    for (int n = 1; n <= 99; ++n) {
        std::string candidate = numberedName(path, n);
        if (!existingSize(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace rf
