/*
 * Checks and creates directories named in system text, converting paths to UTF-8 for
 * std::filesystem, and names the settings entry for the save directory.
 */
#include "save_directory.h"

#include <filesystem>
#include <system_error>

#include "qt_text.h"
#include "web/codepage.h"

namespace rf {

bool directoryExists(const std::string& ansiPath)
{
    std::string path = ansiPath;
    // A lone "/" becomes empty and counts as missing.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    std::error_code ignored;
    return !path.empty() && std::filesystem::exists(ansiToUtf8(path), ignored);
}

void ensureDirectory(const std::string& ansiPath)
{
    std::string path = ansiPath;
    if (path.empty() || path.back() != '/')
        path += '/';
    // With the appended slash, "a/b" and "a/b/" both create "a/b"; errors land in `ignored`.
    const std::string upToLastSeparator = ansiToUtf8(path.substr(0, path.rfind('/')));
    std::error_code ignored;
    if (!upToLastSeparator.empty())
        std::filesystem::create_directories(upToLastSeparator, ignored);
}

std::string saveDirSection()
{
    return ansiText("铃声保存目录");
}

std::string saveDirKey()
{
    return "link";
}

}  // namespace rf
