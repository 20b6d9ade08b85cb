#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "app/background_fetch.h"
#include "batch/progress_display.h"
#include "download/download_task.h"

namespace rf {

class AudioPageReader;
class DownloadRecord;
class BatchSessionStore;
struct BatchSession;
class DownloadEngine;
class MainWindow;

// A row remembered by what it holds, so that it is found again after rows above it were
// deleted; gone when the row itself was deleted or the list replaced.
struct RowRef {
    int32_t index = -1;
    std::string name;
    std::string address;
};

// The row (or single download) in flight: from the load of its page until the engine ends
// its task, or it fails.
struct Flight {
    bool active = false;
    bool single = false;
    bool downloading = false;
    RowRef row;
    std::string fileName;
    std::string folder;  // the save folder the task wrote to (system text, ends with "/")
    std::string page;    // the sound page it came from, for the record
    uint64_t serial = 0;
    int retries = 0;            // tries made after the first
    bool waitingRetry = false;  // failed, and waits to read its page again
};

// The batch's own state: its run, its row in flight and the task record it hands the
// program's engine. Made by the entry point over the window; lives on the window's thread.
struct Batch {
    using Clock = std::chrono::steady_clock;

    Batch(MainWindow& window, DownloadEngine& engine);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    MainWindow& window;
    DownloadEngine& engine;
    DownloadTask downloadTask;
    // The soundList row the queue works on.
    int32_t currentRow = 0;
    // The running download's size as the engine reports it; written on the engine's thread.
    std::shared_ptr<std::atomic<double>> totalLength = std::make_shared<std::atomic<double>>(0.0);

    bool running = false;
    bool fresh = true;  // the next run starts at the first row
    RowRef last;        // the row started last in this run
    int32_t intervalMs = 0;
    int32_t askedIntervalMs = 0;  // the user's interval for this run; intervalMs may be longer
    Clock::time_point lastStart;
    Flight flight;
    uint64_t serial = 0;
    int done = 0, duplicate = 0, failed = 0;
    bool onlyFailed = false;  // the run goes over the rows that failed, and no other
    std::mt19937 jitter{std::random_device{}()};
    SpeedAverage speed;
    FetchSlot singlePage;
    std::unique_ptr<AudioPageReader> reader;
    // Which sound gave which file; opened on first use in the user's data folder.
    std::unique_ptr<DownloadRecord> record;
    bool recordTried = false;
    // The list and its statuses kept across a close or a crash; null while another instance
    // keeps its own.
    std::unique_ptr<BatchSessionStore> session;
    // Fills in where the list came from (its address, page and the append setting).
    std::function<void(BatchSession&)> describeList;
    // Calls queued to the window's thread find the batch through this only while it lives.
    std::shared_ptr<Batch*> self = std::make_shared<Batch*>(this);
};

}  // namespace rf
