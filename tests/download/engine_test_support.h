#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/download_engine.h"
#include "support/file_contents.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

namespace rf::test {

// Deterministic file contents of the given size.
const std::string& sampleBody(size_t size);
// Names of the entries in dir, sorted.
std::vector<std::string> listDir(const std::filesystem::path& dir);

// Records the notifications of one task and answers code 18.
class EventLog {
public:
    struct Event {
        int32_t code;
        int64_t item;
        int64_t value;
        int64_t extra;
        std::thread::id thread;
    };
    std::function<int32_t(DownloadTask*)> onFileExists = [](DownloadTask*) { return 1; };

    NotifyCallback callback();
    MessageCallback messageCallback();
    FailureCallback failureCallback();
    DownloadFailure failure() const;  // the last failure reported, kind None if none
    std::string messages() const;     // every message of the task, one a line
    bool waitForEnd(int timeoutMs = 60000);
    bool ended() const;  // code 4 has come
    std::vector<int32_t> codes() const;
    std::vector<Event> events() const;
    int64_t valueOf(int32_t code) const;  // of the last event with that code, -1 if none

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<Event> m_events;
    std::string m_messages;
    DownloadFailure m_failure;
};

// A task for address into localPath, reporting to log, with short test timeouts.
DownloadTask makeTask(const std::string& address, const std::string& localPath, EventLog& log);

using Codes = std::vector<int32_t>;
// Hands the task to the engine and waits until it has ended and the engine is idle again;
// the event codes it delivered, in order.
Codes runTask(DownloadEngine& engine, const DownloadTask& task, EventLog& log);

// The shared test server on 127.0.0.1 (HTTPS when given a certificate and key), started, with
// these routes:
//   /ranged/N.mp3  N bytes, honours Range         /plain/N.mp3   N bytes, ignores Range
//   /chunked/N.mp3 N bytes without a length        /redirect/N.mp3 -> /ranged/N.mp3
//   /status/S      answers status S                /drop/N.mp3    announces N, sends N/2, drops
//   /stall/N.mp3   announces N, sends 64 KiB, then nothing
//   /slow/N.mp3    N bytes, 4 KiB every 20 ms      /referer       the Referer header as body
//   http://proxied.invalid/N.mp3 (when used as a proxy) N bytes
// Throws when it cannot start.
std::unique_ptr<LocalHttpServer> startEngineServer(const std::string& certFile = {}, const std::string& keyFile = {});
// How many requests the server got with a Range header.
int rangeRequests(const LocalHttpServer& server);

// Waits until the running task has received data; false as soon as the task has ended
// without any, or when nothing came within timeoutMs.
bool waitForData(DownloadEngine& engine, const EventLog& log, int timeoutMs = 30000);

}  // namespace rf::test
