#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "connection.h"
#include "download_failure.h"
#include "download_address.h"
#include "download_task.h"
#include "ftp_split.h"
#include "segment_map.h"
#include "speed_floor.h"
#include "speed_limiter.h"

namespace rf {

class ByteCounter;
class JobControl;
class TempFile;

// One task from start to its code 4, run on an engine thread: picks the target name, opens
// the temporary file, drives the connections on a libcurl multi handle, then moves the file
// into place.
class DownloadJob {
public:
    DownloadJob(const DownloadTask& task, const DownloadAddress& address, std::string caBundle, JobControl* control,
                ByteCounter* counter);
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // Runs the task on multi, which the engine keeps between tasks for its connection cache.
    void run(CURLM* multi);

    // Below this, a file is not split: a ringtone of a few hundred KiB uses one connection.
    static constexpr int64_t kMinPiece = 1 << 20;
    static constexpr int kMaxConnections = 16;

private:
    using Clock = Connection::Clock;
    enum class Outcome { Done, Failed, Stopped };

    int32_t notify(int32_t code, int64_t item, int64_t value, int64_t extra = 0);
    void fail(FailureKind kind, std::string message);
    void message(const std::string& text);
    std::optional<std::string> freeTarget(std::string path);
    bool checkName(const std::string& path);
    Outcome transfer();
    bool startConnection(Segment* segment, bool probe);
    void dropConnection(Connection* connection);
    void onProbeAnswered(Connection* probe);
    // Handles a transfer that ended; false when the task fails.
    bool onFinished(Connection* connection, Connection::Result result, const DownloadFailure& failure);
    // A range answer did not fit: the probe finishes the file alone, or the task starts over
    // once on one connection. False when neither is possible.
    bool fallBack(const DownloadFailure& reason);
    bool startOver();
    // Starts connections for orphaned segments, then for halves of the largest ones.
    bool fillSlots(Clock::time_point now);
    // FTP: while the first answer runs alone, splits the file once the time saved outweighs
    // the extra logins (see FtpSplitWatch).
    void decideFtpSplit(Clock::time_point now);
    const Connection* probeConnection() const;
    Clock::time_point nextWake(Clock::time_point now, std::chrono::milliseconds limiterWait) const;
    Outcome commit();
    void releaseConnections();
    // Lets held connections go on when the speed limit allows; the time to wait otherwise.
    std::chrono::milliseconds resumeHeld();

    DownloadTask m_task;
    DownloadAddress m_address;
    ConnectionOptions m_options;
    JobControl* m_control;
    ByteCounter* m_counter;
    std::string m_target;
    size_t m_nameMax = 255;
    std::unique_ptr<TempFile> m_file;
    CURLM* m_multi = nullptr;
    SegmentMap m_segments{kMinPiece};
    SpeedLimiter m_limiter;
    SpeedFloor m_floor;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // Segments whose connection was refused before it got any data (a server limiting its
    // sessions); the next free slot takes them.
    std::vector<Segment*> m_orphans;
    int m_refusals = 0;  // in a row, with no other connection running
    Clock::time_point m_retryAt{};
    int m_maxConnections = 1;
    bool m_sizeAnnounced = false;
    bool m_probeHandled = false;
    bool m_splitAllowed = false;
    std::optional<FtpSplitWatch> m_ftpWatch;  // while the first answer is being measured
    bool m_ftpSplitDone = false;              // the ranges are handed out; none are taken again
    bool m_startedOver = false;
    FileVersion m_version;
    int64_t m_size = -1;
    int64_t m_savedSize = -1;  // after the task's fileFinishedCallback changed the file
    DownloadFailure m_failure;
};

}  // namespace rf
