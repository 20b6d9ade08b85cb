/*
 * Maps libcurl results, and the errno values of failed file-system calls, onto FailureKind, so the
 * rest of the download code reports failures by kind rather than by library code. Both functions
 * are plain switches. Any value not named falls to a catch-all: Other for libcurl codes and
 * FileSystem for errno values.
 */
#include "download_failure.h"

#include <cerrno>

namespace rf {

// CURLE_OK gives None, though callers pass only failures. CURLE_WRITE_ERROR is reported by libcurl
// when a write callback takes less than it was given, so it counts as a file-system fault rather
// than a network one.
FailureKind failureKindOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return FailureKind::None;
    case CURLE_COULDNT_CONNECT:
        return FailureKind::ConnectionRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FailureKind::HostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return FailureKind::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return FailureKind::ConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return FailureKind::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return FailureKind::Tls;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return FailureKind::RemoteFileMissing;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
        return FailureKind::AccessDenied;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return FailureKind::BadRedirect;
    case CURLE_WRITE_ERROR:
        return FailureKind::FileSystem;
    default:
        return FailureKind::Other;
    }
}

// EDQUOT (quota used up) and EFBIG (file too large for the file system) join ENOSPC as DiskFull.
// Every other errno becomes the generic FileSystem.
FailureKind failureKindOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FailureKind::DiskFull;
    case ENAMETOOLONG:
        return FailureKind::NameRefused;
    default:
        return FailureKind::FileSystem;
    }
}

}  // namespace rf
