#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rf {

// Why a download (or the read of its page) failed, as far as retrying cares.
enum class RetryKind {
    HttpStatus,  // the server answered with an error status (httpCode)
    ConnectionRefused,
    ConnectionLost,
    TimedOut,
    TooSlow,  // below the speed floor for too long
    HostNotFound,
    Tls,
    FileSystem,      // disk full, no permission, ...
    NameRefused,     // the file name cannot be used in the save folder
    FileChanged,     // the file changed on the server during the download
    NoAudioAddress,  // the sound's page gave no audio address
    Other,
};

struct RetryFailure {
    RetryKind kind = RetryKind::Other;
    int httpCode = 0;  // for HttpStatus
    // The server's Retry-After in seconds (libcurl reads both of its forms); nothing when
    // none came.
    std::optional<int64_t> retryAfterSeconds;
};

enum class RetryVerdict {
    Retry,
    Final,              // a failure that another try cannot mend
    TriedEnough,        // transient, but the tries are used up
    RetryAfterTooLong,  // the server asks for a wait beyond the cap
};

struct RetryDecision {
    RetryVerdict verdict = RetryVerdict::Final;
    bool retry() const { return verdict == RetryVerdict::Retry; }
    std::chrono::milliseconds wait{0};  // before the row's page is read again
    // The server asked for a wait: what it asked, in seconds (for the status line).
    std::optional<int64_t> retryAfterSeconds;
    bool slowDown = false;  // 429 or 503: the site asks the queue to slow down
};

constexpr int kMaxRetries = 3;
constexpr std::chrono::seconds kMaxRetryWait{300};

// Whether a failure of this kind (and code) may pass when tried again.
bool isTransient(RetryKind kind, int httpCode);

// What to do after a failure. `retriesDone` counts the tries made after the first (0 on the
// first failure). `random` gives a number in [0, 1) for the jitter.
RetryDecision decideRetry(const RetryFailure& failure, int retriesDone, const std::function<double()>& random);

// The queue's pace while the site asks it to slow down. Only a wait that was honoured (a
// retry of a 429 or 503) slows it: the interval becomes the wait asked (the server's
// Retry-After, else the backoff), never more than kMaxSlowedInterval and never less than it was. A refused
// wait (beyond kMaxRetryWait) or a failure not tried again changes nothing. After every
// kRowsToEase rows done in a row the interval halves, back to the user's once within a
// second of it.
constexpr std::chrono::milliseconds kMaxSlowedInterval{30000};
constexpr int kRowsToEase = 3;
struct Slowdown {
    int64_t userIntervalMs = 0;  // what the user chose
    int64_t intervalMs = 0;      // in force
    int rowsDone = 0;            // rows done in a row since the last change
    bool active() const { return intervalMs > userIntervalMs; }
    bool operator==(const Slowdown&) const = default;
};
Slowdown startSlowdown(int64_t userIntervalMs);
Slowdown slowdownAfterRetry(const Slowdown& pace, const RetryDecision& decision);
// After a row ended: `done` when its download succeeded; any other end breaks the run.
Slowdown slowdownAfterRow(const Slowdown& pace, bool done);
// The status bar's word while the queue is slowed ("站点要求放慢：间隔 N 秒", the interval
// rounded up); empty when it is not.
std::string slowdownText(const Slowdown& pace);

// Captions (code page 936).
const std::string& statusRetryWaiting();  // "等待重试", the row while it waits
// The status line while a row waits: its reason and the wait.
std::string retryWaitText(const std::string& reason, std::chrono::milliseconds wait);
// The reason kept on a row whose server asked for a wait beyond the cap.
std::string retryAfterTooLongText(int64_t seconds);

}  // namespace rf
