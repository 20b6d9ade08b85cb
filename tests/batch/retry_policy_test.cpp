#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "batch/retry_policy.h"
#include "web/codepage.h"

using namespace rf;
using namespace std::chrono_literals;

namespace {

// 2026-12-13 10:00:00 UTC
const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1797156000)};

RetryFailure http(int code, std::string retryAfter = {})
{
    RetryFailure f;
    f.kind = RetryKind::HttpStatus;
    f.httpCode = code;
    f.retryAfterHeader = std::move(retryAfter);
    return f;
}

RetryFailure of(RetryKind kind)
{
    RetryFailure f;
    f.kind = kind;
    return f;
}

double middle()
{
    return 0.5;
}

}  // namespace

TEST(RetryPolicy, TransientKindsAreTriedAgainAndFinalOnesFailAtOnce)
{
    struct Case {
        RetryFailure failure;
        bool retry;
        bool slowDown;
    } cases[] = {
        {of(RetryKind::ConnectionRefused), true, false},
        {of(RetryKind::ConnectionLost), true, false},
        {of(RetryKind::TimedOut), true, false},
        {of(RetryKind::TooSlow), true, false},
        {of(RetryKind::FileChanged), true, false},
        {http(408), true, false},
        {http(425), true, false},
        {http(429), true, true},
        {http(500), true, false},
        {http(502), true, false},
        {http(503), true, true},
        {http(504), true, false},
        {http(404), false, false},
        {http(403), false, false},
        {http(410), false, false},
        {http(401), false, false},
        {http(501), false, false},
        {of(RetryKind::NoAudioAddress), false, false},
        {of(RetryKind::NameRefused), false, false},
        {of(RetryKind::FileSystem), false, false},
        {of(RetryKind::HostNotFound), false, false},
        {of(RetryKind::Tls), false, false},
        {of(RetryKind::Other), false, false},
    };
    for (const Case& c : cases) {
        const RetryDecision d = decideRetry(c.failure, 0, middle, kNow);
        EXPECT_EQ(d.retry(), c.retry) << static_cast<int>(c.failure.kind) << " " << c.failure.httpCode;
        EXPECT_EQ(d.verdict, c.retry ? RetryVerdict::Retry : RetryVerdict::Final);
        EXPECT_EQ(d.slowDown, c.slowDown) << c.failure.httpCode;
    }
}

TEST(RetryPolicy, WaitsGrowTwoFourEightWithinTheJitterThenStop)
{
    const RetryFailure lost = of(RetryKind::ConnectionLost);
    for (const double r : {0.0, 0.5, 0.999}) {
        const auto random = [r] { return r; };
        for (int done = 0; done < kMaxRetries; ++done) {
            const RetryDecision d = decideRetry(lost, done, random, kNow);
            ASSERT_TRUE(d.retry());
            const auto base = std::chrono::milliseconds(2000 << done);
            EXPECT_GE(d.wait, base * 8 / 10) << done << " " << r;
            EXPECT_LE(d.wait, base * 12 / 10) << done << " " << r;
        }
        EXPECT_EQ(decideRetry(lost, kMaxRetries, random, kNow).verdict, RetryVerdict::TriedEnough);
    }
    // The jitter really spreads rows that failed together.
    EXPECT_LT(decideRetry(
                  lost, 1, [] { return 0.0; }, kNow)
                  .wait,
              decideRetry(
                  lost, 1, [] { return 0.99; }, kNow)
                  .wait);
    // A random source out of range cannot make the wait negative or huge.
    EXPECT_EQ(decideRetry(
                  lost, 0, [] { return -7.0; }, kNow)
                  .wait,
              1600ms);
    EXPECT_EQ(decideRetry(
                  lost, 0, [] { return 9.0; }, kNow)
                  .wait,
              2400ms);
}

TEST(RetryPolicy, NeverWaitsLessThanRetryAfterAndGivesUpBeyondTheCap)
{
    struct Case {
        RetryFailure failure;
        RetryVerdict verdict;
        std::chrono::milliseconds wait;
        std::optional<int64_t> asked;
        bool unreadable;
    } cases[] = {
        {http(503, "1"), RetryVerdict::Retry, 2000ms, 1, false},  // shorter: the backoff wins
        {http(503, " 30 "), RetryVerdict::Retry, 30000ms, 30, false},
        {http(429, "300"), RetryVerdict::Retry, 300000ms, 300, false},  // the cap itself is allowed
        {http(429, "301"), RetryVerdict::RetryAfterTooLong, 0ms, 301, false},
        {http(429, "99999999999999999999999"), RetryVerdict::RetryAfterTooLong, 0ms,
         std::numeric_limits<int64_t>::max(), false},
        {http(429, "Sun, 13 Dec 2026 10:00:45 GMT"), RetryVerdict::Retry, 45000ms, 45, false},
        {http(429, "Sunday, 13-Dec-26 10:00:10 GMT"), RetryVerdict::Retry, 10000ms, 10, false},
        {http(429, "Sun Dec 13 10:01:00 2026"), RetryVerdict::Retry, 60000ms, 60, false},
        {http(429, "Sun, 13 Dec 2026 09:00:00 GMT"), RetryVerdict::Retry, 2000ms, 0, false},  // past
        {http(429, "Mon, 14 Dec 2026 10:00:00 GMT"), RetryVerdict::RetryAfterTooLong, 0ms, 86400, false},
        {http(503, "soon"), RetryVerdict::Retry, 2000ms, std::nullopt, true},
        {http(503, "-5"), RetryVerdict::Retry, 2000ms, std::nullopt, true},
        {http(503, "1.5"), RetryVerdict::Retry, 2000ms, std::nullopt, true},
        {http(503, "Sun, 31 Feb 2026 10:00:00 GMT"), RetryVerdict::Retry, 2000ms, std::nullopt, true},
        {http(503, "Sun, 13 Dec 2026 25:00:00 GMT"), RetryVerdict::Retry, 2000ms, std::nullopt, true},
        {http(503, "Sun, 13 Dec 2026 10:00:45 GMT trailing"), RetryVerdict::Retry, 2000ms, std::nullopt, true},
        {http(503, "   "), RetryVerdict::Retry, 2000ms, std::nullopt, false},  // no header at all
        // A final failure stays final whatever the server asks.
        {http(404, "5"), RetryVerdict::Final, 0ms, 5, false},
    };
    for (const Case& c : cases) {
        const RetryDecision d = decideRetry(c.failure, 0, middle, kNow);
        EXPECT_EQ(d.verdict, c.verdict) << c.failure.retryAfterHeader;
        if (c.verdict == RetryVerdict::Retry) {
            EXPECT_EQ(d.wait, c.wait) << c.failure.retryAfterHeader;
        }
        EXPECT_EQ(d.retryAfterSeconds, c.asked) << c.failure.retryAfterHeader;
        EXPECT_EQ(d.retryAfterUnreadable, c.unreadable) << c.failure.retryAfterHeader;
    }
}

TEST(RetryPolicy, SecondsAlreadyReadWinOverTheHeaderText)
{
    RetryFailure f = http(503, "garbage");
    f.retryAfterSeconds = 20;
    RetryDecision d = decideRetry(f, 2, middle, kNow);  // 8 s backoff, 20 s asked
    EXPECT_EQ(d.wait, 20s);
    EXPECT_FALSE(d.retryAfterUnreadable);
    f.retryAfterSeconds = 600;
    d = decideRetry(f, 0, middle, kNow);
    EXPECT_EQ(d.verdict, RetryVerdict::RetryAfterTooLong);
    EXPECT_EQ(d.retryAfterSeconds, 600);
}

TEST(RetryPolicy, DateIsRoundedUpToAWholeSecond)
{
    const auto now = kNow + 300ms;
    EXPECT_EQ(parseRetryAfter("Sun, 13 Dec 2026 10:00:05 GMT", now), 5);  // 4.7 s left
    EXPECT_EQ(parseRetryAfter("Sun, 13 Dec 2026 10:00:00 GMT", now), 0);
    EXPECT_EQ(parseRetryAfter("Sun Dec  6 08:49:37 2026", kNow), 0);  // space-padded day
    EXPECT_EQ(parseRetryAfter("Thu, 29 Feb 2028 00:00:00 GMT", kNow).has_value(), true);
    EXPECT_EQ(parseRetryAfter("Tue, 29 Feb 2027 00:00:00 GMT", kNow), std::nullopt);  // no such day
}

TEST(RetryPolicy, SlowingDownDoublesTheIntervalUpToAMinute)
{
    EXPECT_EQ(slowedIntervalSeconds(1, std::nullopt), 2);
    EXPECT_EQ(slowedIntervalSeconds(1, 5), 5);
    EXPECT_EQ(slowedIntervalSeconds(8, 1), 16);
    EXPECT_EQ(slowedIntervalSeconds(40, std::nullopt), 60);
    EXPECT_EQ(slowedIntervalSeconds(10, 3600), 60);
    EXPECT_EQ(slowedIntervalSeconds(120, std::nullopt), 120);  // never shortened
    EXPECT_EQ(slowedIntervalSeconds(0, std::nullopt), 1);
}

TEST(RetryPolicy, CaptionsSayTheReasonAndTheWait)
{
    EXPECT_EQ(ansiToUtf8(statusRetryWaiting()), "等待重试");
    EXPECT_EQ(ansiToUtf8(retryWaitText(utf8ToAnsi("HTTP 503"), 4100ms)), "下载状态：等待重试（HTTP 503），5秒后再试");
    EXPECT_EQ(ansiToUtf8(retryAfterTooLongText(3600)), "服务器要求等待3600秒，超过5分钟");
}
