#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace rf {

// Whether an FTP file that one session has begun should be split over more sessions. Each
// extra session costs a login, so a split must pay for it: one session must need more than
// half a second for the rest, and the time saved must be more than four logins (each as long
// as the first session's). The first session is watched for as long as it runs alone, not
// only once at its start: the first bytes often come in a burst (a server that paces in
// blocks, a busy machine that reads a backlog at once) and make the session look faster than
// it is; measured over a longer time the burst counts for less, and a split that pays is
// still found. Pure: the caller passes the clock.
class FtpSplitWatch {
public:
    using Clock = std::chrono::steady_clock;

    // A file of `size` bytes; `connections` sessions at most; `sessionStarted` is when the
    // first session began to connect.
    FtpSplitWatch(int64_t size, int connections, Clock::time_point sessionStarted);

    // The first session's progress: its first byte came at `firstData` and it has received
    // `bytes` since. True once a split pays; the caller then splits and stops asking.
    bool splitPays(Clock::time_point firstData, int64_t bytes, Clock::time_point now);
    // The next time a look could decide (for the caller's wake-up); none while it waits only
    // for data.
    std::optional<Clock::time_point> nextLook(std::optional<Clock::time_point> firstData) const;

    // The first look comes after this many bytes or this long, whichever is first...
    static constexpr int64_t kFirstLookBytes = 256 * 1024;
    static constexpr std::chrono::milliseconds kFirstLookTime{100};
    // ...and later looks at most this often.
    static constexpr std::chrono::milliseconds kLookInterval{100};
    // Splitting must save this many logins...
    static constexpr double kLoginPayback = 4.0;
    // ...and is pointless where one session would finish this soon: there the machine, not
    // the session, is what limits the transfer.
    static constexpr double kMinSessionSeconds = 0.5;

private:
    int64_t m_size;
    int m_connections;
    Clock::time_point m_sessionStarted;
    bool m_looked = false;
    Clock::time_point m_nextLook{};
};

}  // namespace rf
