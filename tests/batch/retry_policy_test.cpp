/*
 * Checks the batch retry policy against tables of expected outcomes. decideRetry sorts a failure
 * kind or HTTP status into a retry or a final failure. For a retry it computes a jittered,
 * doubling wait that is never shorter than the server's Retry-After and is refused above a cap.
 * The Slowdown helpers turn an honoured wait into a queue interval that eases back after runs of
 * finished rows. Each call takes its random source as a function, so fixing that source makes
 * every wait exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "batch/retry_policy.h"
#include "web/codepage.h"

using namespace rf;
using namespace std::chrono_literals;

namespace {

// Builds an HttpStatus failure, optionally with a server-sent wait; negative waits are passed
// through as given so the policy's own handling of them is tested.
RetryFailure http(int code, std::optional<int64_t> retryAfter = std::nullopt)
{
    RetryFailure f;
    f.kind = RetryKind::HttpStatus;
    f.httpCode = code;
    f.retryAfterSeconds = retryAfter;
    return f;
}

// A failure of the given kind with every other field at its default, for kinds whose verdict does
// not depend on an HTTP code.
RetryFailure of(RetryKind kind)
{
    RetryFailure f;
    f.kind = kind;
    return f;
}

// A random source fixed at the middle of its range makes the jitter factor exactly one, so a first
// wait is the plain 2000 ms base the tables below rely on.
double middle()
{
    return 0.5;
}

}  // namespace

TEST(RetryPolicy, TransientKindsAreTriedAgainAndFinalOnesFailAtOnce)
{
    // Each row says whether the failure is tried again and whether it also asks the queue to slow
    // down, which here only 429 and 503 do.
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
        // With zero retries done only the kind and code decide, and verdict and retry() must agree
        // in both directions.
        const RetryDecision d = decideRetry(c.failure, 0, middle);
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
        // For done = 0, 1 and 2 the base is 2000, 4000 and 8000 ms, and the wait must stay within
        // 80% to 120% of it at both ends of the random range and in the middle.
        for (int done = 0; done < kMaxRetries; ++done) {
            const RetryDecision d = decideRetry(lost, done, random);
            ASSERT_TRUE(d.retry());
            const auto base = std::chrono::milliseconds(2000 << done);
            EXPECT_GE(d.wait, base * 8 / 10) << done << " " << r;
            EXPECT_LE(d.wait, base * 12 / 10) << done << " " << r;
        }
        // After kMaxRetries retries even a transient failure gets TriedEnough.
        EXPECT_EQ(decideRetry(lost, kMaxRetries, random).verdict, RetryVerdict::TriedEnough);
    }
    // The jitter really spreads rows that failed together.
    EXPECT_LT(decideRetry(lost, 1, [] { return 0.0; }).wait, decideRetry(lost, 1, [] { return 0.99; }).wait);
    // A random source out of range cannot make the wait negative or huge.
    EXPECT_EQ(decideRetry(lost, 0, [] { return -7.0; }).wait, 1600ms);
    // Random values are clamped to the unit range: -7 gives the low end of the 2000 ms base, 1600
    // ms, and 9 the high end, 2400 ms.
    EXPECT_EQ(decideRetry(lost, 0, [] { return 9.0; }).wait, 2400ms);
}

TEST(RetryPolicy, NeverWaitsLessThanRetryAfterAndGivesUpBeyondTheCap)
{
    // Retry-After is reported back even when it is refused or the failure is final, and a negative
    // one is reported as 0.
    struct Case {
        RetryFailure failure;
        RetryVerdict verdict;
        std::chrono::milliseconds wait;
        std::optional<int64_t> asked;
    } cases[] = {
        {http(503, 1), RetryVerdict::Retry, 2000ms, 1},  // shorter: the backoff wins
        {http(503, 30), RetryVerdict::Retry, 30000ms, 30},
        {http(429, 300), RetryVerdict::Retry, 300000ms, 300},  // the cap itself is allowed
        {http(429, 301), RetryVerdict::RetryAfterTooLong, 0ms, 301},
        {http(429, 86400), RetryVerdict::RetryAfterTooLong, 0ms, 86400},
        {http(429, std::numeric_limits<int64_t>::max()), RetryVerdict::RetryAfterTooLong, 0ms,
         std::numeric_limits<int64_t>::max()},
        {http(429, -5), RetryVerdict::Retry, 2000ms, 0},
        {http(503), RetryVerdict::Retry, 2000ms, std::nullopt},
        // A final failure stays final whatever the server asks.
        {http(404, 5), RetryVerdict::Final, 0ms, 5},
    };
    for (const Case& c : cases) {
        // The wait is the larger of the 2000 ms backoff and the asked seconds; up to 300 s is
        // honoured, and beyond that the verdict is RetryAfterTooLong.
        const RetryDecision d = decideRetry(c.failure, 0, middle);
        EXPECT_EQ(d.verdict, c.verdict) << c.asked.value_or(-1);
        if (c.verdict == RetryVerdict::Retry) {
            EXPECT_EQ(d.wait, c.wait) << c.asked.value_or(-1);
        }
        EXPECT_EQ(d.retryAfterSeconds, c.asked);
    }
}

TEST(RetryPolicy, OnlyAnHonouredWaitSlowsTheQueueWithinItsBounds)
{
    // Starts from a user interval of 1000 ms, forces the current interval, applies one retry
    // decision and returns the resulting interval.
    const auto after = [](int64_t intervalMs, const RetryFailure& failure, int retriesDone = 0) {
        Slowdown pace = startSlowdown(1000);
        pace.intervalMs = intervalMs;
        return slowdownAfterRetry(pace, decideRetry(failure, retriesDone, middle)).intervalMs;
    };
    // Only a retried 429 or 503 moves the interval: to the asked seconds when given, otherwise to
    // the backoff wait, at most 30000 ms and never below the current interval.
    struct Case {
        const char* what;
        int64_t before;
        RetryFailure failure;
        int retriesDone;
        int64_t after;
    } cases[] = {
        {"429 asking 5 s", 1000, http(429, 5), 0, 5000},
        {"503 without a wait: the backoff", 1000, http(503), 0, 2000},
        {"asked less than the backoff: what was asked", 1000, http(503, 1), 0, 1000},
        {"asked a minute: 30 s at most", 1000, http(429, 60), 0, 30000},
        {"the cap of 5 minutes itself", 1000, http(429, 300), 0, 30000},
        {"refused wait: nothing changes", 1000, http(429, 86400), 0, 1000},
        {"tries used up: nothing honoured", 1000, http(429, 5), kMaxRetries, 1000},
        {"500 does not ask to slow down", 1000, http(500, 20), 0, 1000},
        {"a lost connection neither", 1000, of(RetryKind::ConnectionLost), 0, 1000},
        {"never shortened by a smaller ask", 20000, http(429, 5), 0, 20000},
        {"a final failure", 1000, http(404, 20), 0, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(after(c.before, c.failure, c.retriesDone), c.after) << c.what;

    // The user's interval beyond the bound is kept as it is.
    EXPECT_EQ(slowdownAfterRetry(startSlowdown(60000), decideRetry(http(429, 60), 0, middle)).intervalMs, 60000);
}

TEST(RetryPolicy, TheSlowdownEasesAfterRowsDoneInARowAndIsShownWhileItHolds)
{
    Slowdown pace = slowdownAfterRetry(startSlowdown(1000), decideRetry(http(429, 20), 0, middle));
    ASSERT_EQ(pace.intervalMs, 20000);
    EXPECT_EQ(ansiToUtf8(slowdownText(pace)), "站点要求放慢：间隔 20 秒");

    // (row done?, interval after it)
    const std::pair<bool, int64_t> steps[] = {
        {true, 20000}, {true, 20000},  {true, 10000},  // three done: halved
        {true, 10000}, {false, 10000},                 // a failure breaks the run
        {true, 10000}, {true, 10000},  {true, 5000},   //
        {true, 5000},  {true, 5000},   {true, 2500},   //
        {true, 2500},  {true, 2500},   {true, 1000},   // within a second of the user's: back to it
        {true, 1000},
    };
    // Three finished rows in a row halve the interval, and a failed row restarts the count.
    // Halving 2500 ms would give 1250 ms, which is within a second of the user's 1000 ms, so the
    // interval returns to 1000 ms and the slowdown ends.
    for (const auto& [done, interval] : steps) {
        pace = slowdownAfterRow(pace, done);
        EXPECT_EQ(pace.intervalMs, interval);
    }
    EXPECT_FALSE(pace.active());
    // An inactive slowdown has an empty caption.
    EXPECT_EQ(slowdownText(pace), "");
    EXPECT_EQ(ansiToUtf8(slowdownText({1000, 1500, 0})), "站点要求放慢：间隔 2 秒");  // rounded up
}

TEST(RetryPolicy, CaptionsSayTheReasonAndTheWait)
{
    EXPECT_EQ(ansiToUtf8(statusRetryWaiting()), "等待重试");
    // 4100 ms is shown as 5 seconds, so any fraction of a second counts as a whole one.
    EXPECT_EQ(ansiToUtf8(retryWaitText(utf8ToAnsi("HTTP 503"), 4100ms)), "下载状态：等待重试（HTTP 503），5秒后再试");
    EXPECT_EQ(ansiToUtf8(retryAfterTooLongText(3600)), "服务器要求等待3600秒，超过5分钟");
}
