/*
 * Turns a failed download's kind into a short status-line reason by looking it up in a fixed UTF-8
 * table and converting the words to code page 936; an HTTP status also gets its numeric code.
 */
#include "failure_reason.h"

#include "web/codepage.h"

#include <array>
#include <utility>

namespace rf {
namespace {

// One row per kind, in UTF-8; an HTTP status adds its code.
constexpr std::array<std::pair<FailureKind, const char*>, 17> kReasons = {{
    {FailureKind::HttpStatus, "HTTP"},
    {FailureKind::ConnectionRefused, "无法连接"},
    {FailureKind::ConnectionLost, "连接中断"},
    {FailureKind::TimedOut, "超时"},
    {FailureKind::TooSlow, "速度过慢"},
    {FailureKind::HostNotFound, "无法解析主机"},
    {FailureKind::Certificate, "证书无效"},
    {FailureKind::Tls, "安全连接失败"},
    {FailureKind::DiskFull, "磁盘已满"},
    {FailureKind::FileSystem, "无法写入文件"},
    {FailureKind::NameRefused, "文件名不可用"},
    {FailureKind::FileExists, "文件已存在"},
    {FailureKind::FileChanged, "文件在服务器上变了"},
    {FailureKind::RemoteFileMissing, "文件不存在"},
    {FailureKind::AccessDenied, "拒绝访问"},
    {FailureKind::BadRedirect, "转向无效"},
    {FailureKind::Other, "下载出错"},
}};

}  // namespace

std::string failureReason(const DownloadFailure& failure)
{
    for (const auto& [kind, words] : kReasons) {
        if (kind != failure.kind)
            continue;
        // "HTTP" is ASCII, so it has the same bytes in both encodings and is joined with the code
        // without conversion; a 404 reads "HTTP 404".
        if (kind == FailureKind::HttpStatus)
            return std::string(words) + " " + std::to_string(failure.httpStatus);
        return utf8ToAnsi(words);
    }
    // Reached only for a kind with no row in kReasons, which leaves the status line with an empty
    // reason.
    return {};
}

}  // namespace rf
