#include "temp_dir.h"

#include <cstdlib>
#include <string>

namespace rf::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ringfetch-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

}  // namespace rf::test
