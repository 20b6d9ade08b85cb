/*
 * Checks that failureReason turns each FailureKind, with its HTTP status, into the words users
 * see, in the ANSI code page. The engine's message is ignored. A table pins the known words,
 * including an empty reason for None. A loop over the kinds from HttpStatus through Other requires
 * each reason to be non-empty and distinct.
 */
#include "batch/failure_reason.h"
#include "web/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace rf {
namespace {

// Converts the UTF-8 literals to the ANSI code page, so they compare equal to what failureReason
// returns.
std::string a(const char* utf8)
{
    return utf8ToAnsi(utf8);
}

DownloadFailure failureOf(FailureKind kind, int32_t status = 0)
{
    DownloadFailure failure;
    failure.kind = kind;
    failure.httpStatus = status;
    // The engine's words never decide the reason.
    failure.message = "HTTP status 200: timed out, connection reset, certificate";
    return failure;
}

TEST(FailureReason, KeepsTheWordsUsersKnow)
{
    struct Case {
        FailureKind kind;
        int32_t status;
        const char* reason;
    } cases[] = {
        {FailureKind::HttpStatus, 404, "HTTP 404"},
        {FailureKind::HttpStatus, 503, "HTTP 503"},
        {FailureKind::ConnectionRefused, 0, "无法连接"},
        {FailureKind::ConnectionLost, 0, "连接中断"},
        {FailureKind::TimedOut, 0, "超时"},
        {FailureKind::TooSlow, 0, "速度过慢"},
        {FailureKind::HostNotFound, 0, "无法解析主机"},
        {FailureKind::Certificate, 0, "证书无效"},
        {FailureKind::DiskFull, 0, "磁盘已满"},
        {FailureKind::FileSystem, 0, "无法写入文件"},
        {FailureKind::FileChanged, 0, "文件在服务器上变了"},
        {FailureKind::None, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureReason(failureOf(c.kind, c.status)), a(c.reason)) << static_cast<int>(c.kind);
}

TEST(FailureReason, EveryKindHasAReasonOfItsOwn)
{
    std::set<std::string> seen;
    for (int k = static_cast<int>(FailureKind::HttpStatus); k <= static_cast<int>(FailureKind::Other); ++k) {
        // Every kind gets status 500, so only the kind can make two reasons differ.
        const std::string reason = failureReason(failureOf(static_cast<FailureKind>(k), 500));
        EXPECT_FALSE(reason.empty()) << k;
        // insert reports false for a reason already seen, which marks two kinds sharing one.
        EXPECT_TRUE(seen.insert(reason).second) << k << " shares its reason";
    }
}

}  // namespace
}  // namespace rf
