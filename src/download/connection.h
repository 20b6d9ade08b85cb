#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "response_headers.h"

namespace rf {

class ByteCounter;
class SpeedLimiter;
class TempFile;
struct Segment;

// What every connection of one task shares.
struct ConnectionOptions {
    std::string url;
    bool ftp = false;
    bool asciiTransfer = false;
    long bufferSize = 16384;
    // The probe holds its first data when a file of at least this size can be split, so the
    // other connections start before it has read ahead; 0 = never split.
    int64_t splitThreshold = 0;
    int32_t connectTimeoutMs = 20000;
    int32_t sendTimeoutMs = 20000;
    int32_t receiveTimeoutMs = 20000;
    std::optional<std::string> proxy;
    std::optional<std::string> referer;
    std::optional<std::string> userAgent;
    std::optional<std::string> ftpUser;  // unset when the address carries its own
    std::string ftpPassword;
    std::string caBundle;  // empty: the system's certificates
};

// One libcurl transfer filling one segment of the temporary file. The probe connection asks
// for the whole file and learns its size; the others ask for their range. Lives on the
// transfer thread only.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // limiter may be null.
    Connection(const ConnectionOptions& options, Segment* segment, TempFile* file,
               ByteCounter* counter, const SpeedLimiter* limiter, bool probe);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    CURL* easy() const { return m_easy; }
    Segment* segment() const { return m_segment; }

    // After the probe's response arrived: its verdict on size and ranges.
    bool probeAnswered() const { return m_probe && m_checked; }
    int64_t announcedSize() const { return m_size; }
    bool acceptsRanges() const { return m_acceptsRanges; }
    std::string effectiveUrl() const;

    // Held: by the speed limit, or the probe until the others are started.
    bool held() const { return m_held; }
    void resume();

    // Called with the transfer's result; true when its segment is complete.
    bool finish(CURLcode code, std::string* error);
    // True when the transfer has been silent longer than the timeouts allow.
    bool stalled(Clock::time_point now) const;

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onConnected(void* self, char*, char*, int, int);
    size_t writeBody(const char* data, size_t size);
    bool store(const char* data, size_t size);
    bool flush();
    bool checkResponse();

    CURL* m_easy = nullptr;
    ConnectionOptions m_options;
    Segment* m_segment;
    TempFile* m_file;
    ByteCounter* m_counter;
    const SpeedLimiter* m_limiter;
    bool m_probe;
    bool m_held = false;
    int64_t m_requestBegin = 0;
    std::string m_range;
    // Pieces from libcurl wait here until a block is full, saving system calls. m_pending
    // holds the bytes just below m_segment->pos.
    std::vector<char> m_pending;

    bool m_checked = false;
    bool m_reachedEnd = false;
    std::string m_error;
    int64_t m_size = -1;
    bool m_acceptsRanges = false;
    ResponseHeaders m_headers;

    Clock::time_point m_started;
    std::optional<Clock::time_point> m_connectedAt;
    std::optional<Clock::time_point> m_lastActivity;
};

}  // namespace rf
