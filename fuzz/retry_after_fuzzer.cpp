// The reading of a server's Retry-After and the retry decision built on it. Input: one
// options byte (the low two bits: the tries already made; the rest: the jitter), then the
// header's text.

#include <chrono>
#include <string>

#include "batch/retry_policy.h"
#include "fuzz_support.h"

using namespace rf;
using namespace rf::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 1);
    const std::string header(input.fields[0]);
    const std::chrono::system_clock::time_point now{std::chrono::seconds(1797156000)};

    const std::optional<int64_t> seconds = parseRetryAfter(header, now);
    FUZZ_CHECK(!seconds || *seconds >= 0);
    // Blanks around the value change nothing.
    FUZZ_CHECK(parseRetryAfter(" \t" + header + "\t ", now) == seconds);
    // A later clock never asks for a longer wait.
    const std::optional<int64_t> later = parseRetryAfter(header, now + std::chrono::hours(1));
    FUZZ_CHECK(later.has_value() == seconds.has_value());
    FUZZ_CHECK(!later || *later <= *seconds);

    RetryFailure failure;
    failure.kind = RetryKind::HttpStatus;
    failure.httpCode = 503;
    failure.retryAfterHeader = header;
    const int retriesDone = input.options & 3;
    const double jitter = (input.options >> 2) / 64.0;
    const RetryDecision d = decideRetry(
        failure, retriesDone, [jitter] { return jitter; }, now);
    FUZZ_CHECK(d.slowDown);
    FUZZ_CHECK(d.retryAfterSeconds == seconds);
    if (retriesDone >= kMaxRetries) {
        FUZZ_CHECK(d.verdict == RetryVerdict::TriedEnough);
    } else if (seconds && *seconds > kMaxRetryWait.count()) {
        FUZZ_CHECK(d.verdict == RetryVerdict::RetryAfterTooLong);
    } else {
        FUZZ_CHECK(d.retry());
        FUZZ_CHECK(d.wait >= std::chrono::milliseconds(1600));
        FUZZ_CHECK(d.wait <= kMaxRetryWait);
        FUZZ_CHECK(!seconds || d.wait >= std::chrono::seconds(*seconds));
    }
    return 0;
}
