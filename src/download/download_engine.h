#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download_task.h"

namespace rf {

// The file downloader: one task at a time, several connections per file, own threads.
class DownloadEngine {
public:
    DownloadEngine();
    ~DownloadEngine();  // stops a running task like destroyEngine
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    struct Impl;

private:
    friend bool addTask(DownloadEngine&, const DownloadTask&);
    friend int32_t downloadSpeed(DownloadEngine&);
    friend int32_t doneLength(DownloadEngine&);
    friend void destroyEngine(DownloadEngine&);
    friend bool waitForIdle(DownloadEngine&, std::optional<int32_t>);
    friend void setCaBundle(DownloadEngine&, const std::string&);
    std::unique_ptr<Impl> m_impl;
};

// Starts the task on engine threads. False, nothing done, while a task is held (until its
// code 4 has been delivered) or for an address that cannot be parsed. The handler of code 4
// may call it for the next task, which then starts on the same thread at once.
bool addTask(DownloadEngine& engine, const DownloadTask& task);
// Bytes received since the previous call; resets the count. 0 without a task.
int32_t downloadSpeed(DownloadEngine& engine);
// Bytes received so far by the running task; 0 when none runs.
int32_t doneLength(DownloadEngine& engine);
// Stops a running task, waiting up to its stopWait for the connections. The engine takes
// new tasks afterwards.
void destroyEngine(DownloadEngine& engine);

// Waits until no task is held (its code 4 handler has returned); false on timeout. Not for
// use inside a notification handler.
bool waitForIdle(DownloadEngine& engine, std::optional<int32_t> timeoutMs);
// Certificates of HTTPS servers are checked against this PEM bundle instead of the system's
// store; for tests and tools that bring their own authority. Applies to later tasks.
void setCaBundle(DownloadEngine& engine, const std::string& pemPath);

}  // namespace rf
