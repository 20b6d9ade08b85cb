#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace rf {

class DownloadEngine;
struct DownloadTask;

// The one record of program-wide state. Texts are system text (code page 936).
struct AppState {
    // Read by the engine's notification on its own threads as well.
    std::atomic<int32_t> currentRow{0};
    int32_t pageNumber = 0;
    std::string listAddress;
    // Replaced whole by each category page load; a link worker keeps its own reference, so
    // a newer page never frees the text a worker is still reading.
    std::shared_ptr<const std::string> categoryPageText = std::make_shared<const std::string>();
    std::string audioSource;
    std::unique_ptr<DownloadEngine> downloadEngine;
    // Written by the engine's notification, read by the progress timer.
    std::atomic<double> totalLength{0.0};
    std::string singleFileName;
    std::string batchFileName;
    std::unique_ptr<DownloadTask> downloadTask;
    std::string soundPageText;
    int32_t nextRowNumber = 0;
    std::string speedText;
    std::string browseInitialFolder;

    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

AppState& appState();

// Creates the engine (no tasks) and the task record with its start values.
void initDownloadObjects();
// Releases everything the record owns; the engine is destroyed before the task record.
// Runs once per run, however often it is called.
void tearDown();
// Arranges, once, for tearDown to run at every normal end of the program.
void registerTearDown();
// Tests: tearDown, then every field back to its initial value, ready for initDownloadObjects.
void resetAppState();

}  // namespace rf
