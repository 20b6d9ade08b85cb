#pragma once
#include <cstdint>
#include <memory>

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
    std::unique_ptr<Impl> m_impl;
};

// Starts the task on engine threads. False, nothing done, while a task is held (until its
// code 4 has been delivered) or for an address that cannot be parsed.
bool addTask(DownloadEngine& engine, const DownloadTask& task);
// Bytes received since the previous call; resets the count. 0 without a task.
int32_t downloadSpeed(DownloadEngine& engine);
// Bytes received so far by the running task; 0 when none runs.
int32_t doneLength(DownloadEngine& engine);
// Stops a running task, waiting up to its stopWait for the connections.
void destroyEngine(DownloadEngine& engine);

}  // namespace rf
