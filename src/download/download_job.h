#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "connection.h"
#include "download_address.h"
#include "download_task.h"
#include "segment_map.h"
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
    DownloadJob(const DownloadTask& task, const DownloadAddress& address, std::string caBundle,
                JobControl* control, ByteCounter* counter);
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // Runs the task on multi, which the engine keeps between tasks for its connection cache.
    void run(CURLM* multi);

    // Below this, a file is not split: a ringtone of a few hundred KiB uses one connection.
    static constexpr int64_t kMinPiece = 1 << 20;
    static constexpr int kMaxConnections = 16;

private:
    enum class Outcome { Done, Failed, Stopped };

    int32_t notify(int32_t code, int64_t item, int64_t value);
    void message(const std::string& text);
    std::optional<std::string> freeTarget(std::string path);
    Outcome transfer();
    bool startConnection(Segment* segment, bool probe);
    void dropConnection(Connection* connection);
    void onProbeAnswered(Connection* probe);
    Outcome commit();
    void releaseConnections();
    // Lets held connections go on when the speed limit allows; the time to wait otherwise.
    std::chrono::milliseconds resumeHeld();

    DownloadTask m_task;
    ConnectionOptions m_options;
    JobControl* m_control;
    ByteCounter* m_counter;
    std::string m_target;
    std::unique_ptr<TempFile> m_file;
    CURLM* m_multi = nullptr;
    SegmentMap m_segments{kMinPiece};
    SpeedLimiter m_limiter;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_maxConnections = 1;
    bool m_sizeAnnounced = false;
    bool m_probeHandled = false;
    bool m_splitAllowed = false;
    int64_t m_size = -1;
    std::string m_error;
};

}  // namespace rf
