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
    // The server's Retry-After: seconds when already read (libcurl reads both forms), else
    // the header's raw text (seconds or an HTTP date); empty when none came.
    std::optional<int64_t> retryAfterSeconds;
    std::string retryAfterHeader;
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
    bool retryAfterUnreadable = false;  // a Retry-After came but could not be read: ignored
    bool slowDown = false;              // 429 or 503: lengthen the queue's interval for the run
};

constexpr int kMaxRetries = 3;
constexpr std::chrono::seconds kMaxRetryWait{300};

// Whether a failure of this kind (and code) may pass when tried again.
bool isTransient(RetryKind kind, int httpCode);

// What to do after a failure. `retriesDone` counts the tries made after the first (0 on the
// first failure). `random` gives a number in [0, 1) for the jitter. `now` is for a
// Retry-After given as a date.
RetryDecision decideRetry(const RetryFailure& failure, int retriesDone, const std::function<double()>& random,
                          std::chrono::system_clock::time_point now);

// Reads a Retry-After header: delta seconds, or an HTTP date (IMF-fixdate, RFC 850 or
// asctime form) turned into seconds from `now` (0 when past). Nothing for text that is
// neither; a count too large for the type reads as INT64_MAX.
std::optional<int64_t> parseRetryAfter(const std::string& header, std::chrono::system_clock::time_point now);

// The queue's interval after the site asked to slow down: doubled, at least what the
// server asked, at most a minute (never shorter than it was).
int32_t slowedIntervalSeconds(int32_t intervalSeconds, std::optional<int64_t> retryAfterSeconds);

// Captions (code page 936).
const std::string& statusRetryWaiting();  // "等待重试", the row while it waits
// The status line while a row waits: its reason and the wait.
std::string retryWaitText(const std::string& reason, std::chrono::milliseconds wait);
// The reason kept on a row whose server asked for a wait beyond the cap.
std::string retryAfterTooLongText(int64_t seconds);

}  // namespace rf
