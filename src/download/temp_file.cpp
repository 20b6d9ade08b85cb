#include "temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace rf {
namespace {

// Says what failed, by errno.
void failWithErrno(DownloadFailure* failure, const char* what)
{
    const int error = errno;
    failure->kind = failureKindOfErrno(error);
    failure->systemError = error;
    failure->message = std::string(what) + ": " + std::strerror(error);
}

std::string randomTag()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::string tag(8, 'x');
    for (char& c : tag)
        c = kChars[gen() % (sizeof(kChars) - 1)];
    return tag;
}

// Last resort where neither renameat2 nor hard links work: reserve the name exclusively,
// then move over our own empty placeholder.
TempFile::Commit reserveAndRename(const std::string& from, const std::string& to, DownloadFailure* failure)
{
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return TempFile::Commit::TargetExists;
        failWithErrno(failure, "create target");
        return TempFile::Commit::Failed;
    }
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        failWithErrno(failure, "rename");
        ::unlink(to.c_str());
        return TempFile::Commit::Failed;
    }
    return TempFile::Commit::Done;
}

constexpr std::string_view kSuffix = ".part";
constexpr size_t kTagLength = 8;
// "." + "." + tag + ".part"
constexpr size_t kDecoration = 2 + kTagLength + kSuffix.size();

bool isTagChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

}  // namespace

std::string hiddenNameStem(std::string_view targetName, size_t nameMax)
{
    const size_t limit = nameMax > kDecoration ? nameMax - kDecoration : 0;
    if (targetName.size() <= limit)
        return std::string(targetName);
    // Never end inside a UTF-8 character.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(targetName[end]) & 0xC0) == 0x80)
        --end;
    return std::string(targetName.substr(0, end));
}

std::optional<std::string_view> hiddenNameStemOf(std::string_view entryName)
{
    if (entryName.size() < kDecoration || entryName.front() != '.' || !entryName.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view rest = entryName.substr(0, entryName.size() - kSuffix.size());
    if (!std::all_of(rest.end() - kTagLength, rest.end(), isTagChar) || rest[rest.size() - kTagLength - 1] != '.')
        return std::nullopt;
    return rest.substr(1, rest.size() - kTagLength - 2);
}

std::unique_ptr<TempFile> TempFile::createBeside(const std::string& targetPath, size_t nameMax,
                                                 DownloadFailure* failure)
{
    const size_t slash = targetPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    // A name that fits may not fit once decorated: the hidden name gives way, never the target.
    const std::string stem = hiddenNameStem(base, nameMax);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = dir + "." + stem + "." + randomTag() + std::string(kSuffix);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::unique_ptr<TempFile>(new TempFile(path, fd));
        if (errno != EEXIST) {
            failWithErrno(failure, "create temporary file");
            return nullptr;
        }
    }
    failure->kind = FailureKind::FileSystem;
    failure->message = "create temporary file: no free name";
    return nullptr;
}

TempFile::~TempFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_path.c_str());
}

bool TempFile::writeAt(std::string_view head, std::string_view tail, int64_t offset, DownloadFailure* failure)
{
    iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(tail.data()), tail.size()}};
    iovec* part = parts;
    iovec* const end = parts + 2;
    while (true) {
        while (part != end && part->iov_len == 0)
            ++part;
        if (part == end)
            return true;
        const ssize_t n = ::pwritev(m_fd, part, static_cast<int>(end - part), offset);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                errno = ENOSPC;
            failWithErrno(failure, "write");
            return false;
        }
        offset += n;
        // A short write leaves the rest for the next round.
        for (size_t left = static_cast<size_t>(n); left > 0; ++part) {
            const size_t taken = std::min(left, part->iov_len);
            part->iov_base = static_cast<char*>(part->iov_base) + taken;
            part->iov_len -= taken;
            left -= taken;
            if (part->iov_len > 0)
                break;
        }
    }
}

bool TempFile::truncate(DownloadFailure* failure)
{
    if (::ftruncate(m_fd, 0) == 0)
        return true;
    failWithErrno(failure, "truncate");
    return false;
}

// No fsync: the file gets the target name only once it is complete, and never over another
// file, so a crash or a stop never leaves a partial target. Only a power loss within the
// kernel's write-back delay could, as with curl or a browser; a sync would instead hold the
// engine (and a stop) for seconds after every large download to a disk.
bool TempFile::finish(DownloadFailure* failure)
{
    const bool closed = ::close(m_fd) == 0;
    if (!closed)
        failWithErrno(failure, "close");
    m_fd = -1;
    return closed;
}

TempFile::Commit TempFile::commitAs(const std::string& targetPath, DownloadFailure* failure)
{
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_NOREPLACE) == 0) {
        m_committed = true;
        return Commit::Done;
    }
    if (errno == EEXIST)
        return Commit::TargetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        failWithErrno(failure, "rename");
        return Commit::Failed;
    }
    // The file system cannot rename without replacing: a hard link fails on an existing name.
    if (::link(m_path.c_str(), targetPath.c_str()) == 0) {
        ::unlink(m_path.c_str());
        m_committed = true;
        return Commit::Done;
    }
    if (errno == EEXIST)
        return Commit::TargetExists;
    const Commit result = reserveAndRename(m_path, targetPath, failure);
    if (result == Commit::Done)
        m_committed = true;
    return result;
}

}  // namespace rf
