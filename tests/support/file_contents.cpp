/*
 * Reads a file whole in binary, or gives every regular entry of one folder, not recursing, keyed
 * by file name.
 */
#include "file_contents.h"

#include <fstream>
#include <sstream>

namespace rf::test {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> folderContents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    // Entries are keyed by bare file name.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

}  // namespace rf::test
