/*
 * Decides after each failure whether to try again and how long to wait, and tracks the queue's
 * slowed pace. decideRetry checks transience, then the try count, then the server's wait against
 * the cap, before a jittered doubling backoff; the caller carries each returned Slowdown into the
 * next slowdownAfterRetry or slowdownAfterRow call.
 */
#include "retry_policy.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "web/codepage.h"

namespace rf {
namespace {

// Marks a wait too long to count; retryAfterTooLongText shows a word for it instead of seconds.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

}  // namespace

bool isTransient(RetryKind kind, int httpCode)
{
    switch (kind) {
    case RetryKind::ConnectionRefused:
    case RetryKind::ConnectionLost:
    case RetryKind::TimedOut:
    case RetryKind::TooSlow:
    // The file is whole again on the server: a fresh read of the page gets the new one.
    case RetryKind::FileChanged:
        return true;
    // Timeout, too early, too many requests and server or gateway errors may pass; any other
    // status, 404 among them, is final.
    case RetryKind::HttpStatus:
        switch (httpCode) {
        case 408:
        case 425:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

RetryDecision decideRetry(const RetryFailure& failure, int retriesDone, const std::function<double()>& random)
{
    RetryDecision decision;
    const bool transient = isTransient(failure.kind, failure.httpCode);
    // Set before the verdict is known, so it also rides on TriedEnough or RetryAfterTooLong;
    // slowdownAfterRetry acts on it only for Retry.
    decision.slowDown = failure.kind == RetryKind::HttpStatus && (failure.httpCode == 429 || failure.httpCode == 503);
    if (failure.retryAfterSeconds)
        decision.retryAfterSeconds = std::max<int64_t>(0, *failure.retryAfterSeconds);
    if (!transient) {
        decision.verdict = RetryVerdict::Final;
        return decision;
    }
    if (retriesDone >= kMaxRetries) {
        decision.verdict = RetryVerdict::TriedEnough;
        return decision;
    }
    if (decision.retryAfterSeconds && *decision.retryAfterSeconds > kMaxRetryWait.count()) {
        decision.verdict = RetryVerdict::RetryAfterTooLong;
        return decision;
    }
    // 2 s, 4 s, 8 s, each spread over ±20% so that rows failed together do not return together.
    const double r = std::clamp(random ? random() : 0.5, 0.0, 1.0);
    // retriesDone 0, 1 and 2 give 2000, 4000 and 8000 ms; r = 0 scales by 0.8 and r near 1 by 1.2,
    // so retriesDone 2 waits 6400 to 9600 ms.
    const double base = 2000.0 * static_cast<double>(1 << std::max(0, retriesDone));
    std::chrono::milliseconds wait{static_cast<int64_t>(base * (0.8 + 0.4 * r))};
    // A Retry-After only lengthens the wait: 3 s asked against a 2400 ms backoff waits 3000 ms.
    if (decision.retryAfterSeconds)
        wait = std::max<std::chrono::milliseconds>(wait, std::chrono::seconds(*decision.retryAfterSeconds));
    decision.wait = wait;
    decision.verdict = RetryVerdict::Retry;
    return decision;
}

Slowdown startSlowdown(int64_t userIntervalMs)
{
    return Slowdown{userIntervalMs, userIntervalMs, 0};
}

Slowdown slowdownAfterRetry(const Slowdown& pace, const RetryDecision& decision)
{
    Slowdown next = pace;
    next.rowsDone = 0;
    if (!decision.retry() || !decision.slowDown)
        return next;
    // What the server asked when it asked (never more: its own figure is what it needs),
    // else the backoff the row takes.
    const int64_t asked = decision.retryAfterSeconds ? *decision.retryAfterSeconds * 1000 : decision.wait.count();
    // A Retry-After of 60 s asks 60000 ms, which is capped at 30000; max keeps a pace that is
    // already higher.
    const int64_t bound = std::min<int64_t>(asked, kMaxSlowedInterval.count());
    next.intervalMs = std::max(pace.intervalMs, bound);
    return next;
}

Slowdown slowdownAfterRow(const Slowdown& pace, bool done)
{
    Slowdown next = pace;
    if (!done || !pace.active()) {
        next.rowsDone = 0;
        return next;
    }
    if (++next.rowsDone < kRowsToEase)
        return next;
    next.rowsDone = 0;
    next.intervalMs = std::max(pace.userIntervalMs, pace.intervalMs / 2);
    // Snaps back when close: a user's 1000 ms slowed to 3000 halves to 1500, within a second of
    // 1000, so it becomes 1000.
    if (next.intervalMs - pace.userIntervalMs < 1000)
        next.intervalMs = pace.userIntervalMs;
    return next;
}

std::string slowdownText(const Slowdown& pace)
{
    if (!pace.active())
        return {};
    // Adding 999 before dividing rounds up: 1500 ms shows as 2 s.
    return utf8ToAnsi("站点要求放慢：间隔 ") + std::to_string((pace.intervalMs + 999) / 1000) + utf8ToAnsi(" 秒");
}

const std::string& statusRetryWaiting()
{
    static const std::string text = utf8ToAnsi("等待重试");
    return text;
}

std::string retryWaitText(const std::string& reason, std::chrono::milliseconds wait)
{
    const int64_t seconds = (wait.count() + 999) / 1000;
    std::string text = utf8ToAnsi("下载状态：等待重试");
    if (!reason.empty())
        text += utf8ToAnsi("（") + reason + utf8ToAnsi("）");
    return text + utf8ToAnsi("，") + std::to_string(seconds) + utf8ToAnsi("秒后再试");
}

std::string retryAfterTooLongText(int64_t seconds)
{
    const std::string count = seconds == kNoLimit ? utf8ToAnsi("极长") : std::to_string(seconds) + utf8ToAnsi("秒");
    return utf8ToAnsi("服务器要求等待") + count + utf8ToAnsi("，超过5分钟");
}

}  // namespace rf
