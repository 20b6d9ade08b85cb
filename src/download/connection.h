#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "download_failure.h"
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
    long bufferSize = 102400;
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

// What the first answer said about the file: every range answer must agree with it, so
// bytes of two versions of a file never meet in one download.
struct FileVersion {
    int64_t size = -1;
    std::string etag;
    std::string lastModified;
    // The If-Range value for range requests: a strong ETag, else Last-Modified, else empty.
    std::string ifRange() const;
};

// One libcurl transfer filling one segment of the temporary file. The probe connection asks
// for the whole file and learns its size; the others ask for their range. Lives on the
// transfer thread only.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // How a transfer ended.
    enum class Result {
        Complete,       // its segment is written
        Failed,         // the task cannot go on
        RangeRejected,  // a range answer that does not fit the first answer (changed file,
                        // ranges ignored or miscounted): fewer connections may still work
        Refused,        // a range connection that never got to its data (e.g. FTP's 421)
    };

    // limiter may be null; version is the first answer's, for range connections.
    Connection(const ConnectionOptions& options, Segment* segment, TempFile* file, ByteCounter* counter,
               const SpeedLimiter* limiter, bool probe, const FileVersion& version);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    CURL* easy() const { return m_easy; }
    Segment* segment() const { return m_segment; }
    bool probe() const { return m_probe; }

    // After the probe's response arrived: its verdict on size, ranges and version.
    bool probeAnswered() const { return m_probe && m_checked; }
    const FileVersion& version() const { return m_version; }
    bool acceptsRanges() const { return m_acceptsRanges; }
    std::string effectiveUrl() const;
    // The transfer has stopped taking data because its segment is written.
    bool reachedEnd() const { return m_reachedEnd; }
    Clock::time_point started() const { return m_started; }
    // When the first byte of the body came, if it has.
    std::optional<Clock::time_point> firstDataAt() const { return m_firstDataAt; }
    // Body bytes this transfer has stored so far.
    int64_t received() const;

    // Held: by the speed limit, or the probe until the others are started.
    bool held() const { return m_held; }
    void resume();

    // Called with the transfer's result; failure receives the reason of anything but Complete.
    Result finish(CURLcode code, DownloadFailure* failure);
    // The time by which data must have come, unless the transfer is held.
    std::optional<Clock::time_point> deadline() const;

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onConnected(void* self, char*, char*, int, int);
    size_t writeBody(const char* data, size_t size);
    bool store(const char* data, size_t size);
    bool flush();
    bool checkResponse();
    bool checkProbe(int64_t length);
    bool checkRange(int64_t length);
    void onFtpReply(std::string_view line);

    CURL* m_easy = nullptr;
    ConnectionOptions m_options;
    Segment* m_segment;
    TempFile* m_file;
    ByteCounter* m_counter;
    const SpeedLimiter* m_limiter;
    bool m_probe;
    bool m_held = false;
    int64_t m_requestBegin = 0;
    int64_t m_requestEnd = 0;  // exclusive; what the range request asked for
    std::string m_range;
    curl_slist* m_requestHeaders = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    // Pieces from libcurl wait here until a block is full, saving system calls. m_pending
    // holds the bytes just below m_segment->pos.
    std::vector<char> m_pending;

    ResponseHeaders m_headers;
    int64_t m_ftpSize = -1;  // the FTP server's answer to SIZE
    bool m_checked = false;
    bool m_rangeRejected = false;
    bool m_reachedEnd = false;
    DownloadFailure m_failure;  // our own reason, when we stopped the transfer
    FileVersion m_version;
    bool m_acceptsRanges = false;

    Clock::time_point m_started;
    std::optional<Clock::time_point> m_connectedAt;
    std::optional<Clock::time_point> m_firstDataAt;
    std::optional<Clock::time_point> m_lastActivity;
};

}  // namespace rf
