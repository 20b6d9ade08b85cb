#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "download_failure.h"

namespace rf {

// The hidden name's stem: the target's name cut on a character boundary so that
// "." + stem + "." + tag + ".part" fits nameMax bytes.
std::string hiddenNameStem(std::string_view targetName, size_t nameMax);
// The stem of a name of the hidden shape (".<stem>.<8 of a-z0-9>.part"), or nothing when
// `entryName` has another shape.
std::optional<std::string_view> hiddenNameStemOf(std::string_view entryName);

// The file a download is written into: created beside its target under a fresh hidden name,
// turned into the target only by commitAs, removed when destroyed uncommitted.
class TempFile {
public:
    // Null when the file cannot be created (directory missing or not writable, ...). The
    // hidden name is ".<name>.<random>.part", the name shortened to fit nameMax bytes.
    static std::unique_ptr<TempFile> createBeside(const std::string& targetPath, size_t nameMax,
                                                  DownloadFailure* failure);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Writes head then tail, back to back from offset, in one system call where it can.
    // Thread-compatible: each call writes its own range.
    bool writeAt(std::string_view head, std::string_view tail, int64_t offset, DownloadFailure* failure);
    // Empties the file, for a download that starts over.
    bool truncate(DownloadFailure* failure);
    // Closes the file; false when a write error shows only now.
    bool finish(DownloadFailure* failure);

    enum class Commit { Done, TargetExists, Failed };
    // Gives the file the target name unless a file of that name exists; never replaces one.
    Commit commitAs(const std::string& targetPath, DownloadFailure* failure);

    const std::string& path() const { return m_path; }

private:
    TempFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) { }
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

}  // namespace rf
