#pragma once
#include <cstdint>
#include <string>

#include <curl/curl.h>

namespace rf {

// Why a transfer failed, so a caller can word it and tell a passing fault from a final one
// without reading anyone's English.
enum class FailureKind : int32_t {
    None = 0,
    HttpStatus,         // the server answered an error status: httpStatus, retryAfterSeconds
    ConnectionRefused,  // nothing took the connection
    ConnectionLost,     // the connection broke, or the body ended early
    TimedOut,           // no connection, answer or data within the timeouts
    TooSlow,            // data came, but slower than the task's floor
    HostNotFound,
    Certificate,        // the server's certificate was not trusted
    Tls,                // the secure connection could not be set up
    DiskFull,           // no space (or the file grew past what the file system allows)
    FileSystem,         // the file could not be written: a missing folder, no permission, ...
    NameRefused,        // the target's name cannot be a file there (none, or too long)
    FileExists,         // the target exists and the handler gave the download up
    FileChanged,        // the file changed on the server between the parts of one download
    RemoteFileMissing,  // FTP: no such file
    AccessDenied,       // FTP: the login or the file was refused
    BadRedirect,        // too many redirects, or one to a protocol other than http and https
    Other,
};

struct DownloadFailure {
    FailureKind kind = FailureKind::None;
    int32_t httpStatus = 0;          // HttpStatus: the code
    int64_t retryAfterSeconds = -1;  // HttpStatus: the server's Retry-After, -1 when none
    int systemError = 0;             // DiskFull, FileSystem: the errno
    std::string message;             // for people: libcurl's reason or ours, and the address
};

// The kind of a libcurl result other than CURLE_OK.
FailureKind failureKindOf(CURLcode code);
// The kind of a failed file-system call's errno.
FailureKind failureKindOfErrno(int error);

}  // namespace rf
