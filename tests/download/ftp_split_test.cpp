// The FTP split decision on made-up sessions: a clock of our own, so no verdict here depends
// on how busy the machine is.
#include "download/ftp_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace rf {
namespace {

using Clock = FtpSplitWatch::Clock;
using std::chrono::milliseconds;

constexpr int64_t kMiB = 1 << 20;

struct SessionCase {
    const char* name;
    int64_t size;
    int connections;
    int loginMs;         // session start to its first byte
    int64_t burstBytes;  // arrive with the first byte (a backlog read at once)
    double bytesPerSecond;
    bool splits;
    bool firstLookSplits;
};

// Looks every 5 ms of the first session's life, as data arrives; the time of the first look
// that says split, or none.
std::optional<milliseconds> firstSplit(const SessionCase& c, bool* firstLookSplit)
{
    const Clock::time_point start{};
    const Clock::time_point firstData = start + milliseconds(c.loginMs);
    FtpSplitWatch watch(c.size, c.connections, start);
    bool looked = false;
    for (milliseconds t{0};; t += milliseconds(5)) {
        const int64_t bytes =
            std::min(c.size, c.burstBytes + static_cast<int64_t>(c.bytesPerSecond * t.count() / 1000.0));
        if (bytes >= c.size)
            return std::nullopt;
        const bool firstLook =
            !looked && (bytes >= FtpSplitWatch::kFirstLookBytes || t >= FtpSplitWatch::kFirstLookTime);
        looked = looked || firstLook;
        if (watch.splitPays(firstData, bytes, firstData + t)) {
            *firstLookSplit = firstLook;
            return t;
        }
    }
}

TEST(FtpSplitWatch, SplitsWhereItPays)
{
    const SessionCase cases[] = {
        // Held to 1 MB/s from the first byte: split at the first look.
        {"Paced", 6 * kMiB, 5, 20, 0, 1e6, true, true},
        // Half a MiB at once (a server pacing in blocks, or a busy machine reading a backlog),
        // then 1 MB/s: the first look sees a fast session, a later one the real pace.
        {"BurstThenPaced", 6 * kMiB, 5, 20, 512 * 1024, 1e6, true, false},
        // The same with a login a busy machine made slow: still paid for by seconds.
        {"BurstThenPacedSlowLogin", 6 * kMiB, 5, 600, 512 * 1024, 1e6, true, false},
        // Loopback speed: one session ends before more could log in.
        {"FastSession", 16 * kMiB, 5, 5, 0, 500e6, false, false},
        {"FastAfterBurst", 16 * kMiB, 5, 5, 2 * kMiB, 200e6, false, false},
        // Logins that cost more than the split would save.
        {"SlowLogin", 6 * kMiB, 5, 2000, 0, 1e6, false, false},
        // A file that one session fetches in under half a second.
        {"ShortRest", 3 * kMiB, 16, 1, 0, 8e6, false, false},
        {"OneConnection", 6 * kMiB, 1, 20, 0, 1e6, false, false},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool firstLook = false;
        const std::optional<milliseconds> at = firstSplit(c, &firstLook);
        EXPECT_EQ(at.has_value(), c.splits);
        if (at) {
            EXPECT_EQ(firstLook, c.firstLookSplits) << "split at " << at->count() << " ms";
        }
    }
}

TEST(FtpSplitWatch, FirstLookComesWithoutData)
{
    const Clock::time_point start{};
    FtpSplitWatch watch(6 * kMiB, 5, start);
    EXPECT_FALSE(watch.nextLook(std::nullopt));
    const Clock::time_point firstData = start + milliseconds(30);
    EXPECT_EQ(watch.nextLook(firstData), firstData + FtpSplitWatch::kFirstLookTime);
    // A slow first session: split at the first look, whatever data came meanwhile.
    EXPECT_TRUE(watch.splitPays(firstData, 64 * 1024, firstData + FtpSplitWatch::kFirstLookTime));
}

}  // namespace
}  // namespace rf
