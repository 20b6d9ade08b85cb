#pragma once
#include <filesystem>
#include <string>

namespace rf::test {

// A fresh folder under the system's temporary folder, removed with everything in it. Throws
// std::system_error when the folder cannot be made.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace rf::test
