#include "temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace rf::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ringfetch-test-XXXXXX").string();
    // Without its folder a test would write wherever it runs.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder from " + pattern);
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace rf::test
