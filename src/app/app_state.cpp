#include "app_state.h"

#include <cstdlib>
#include <mutex>

#include "download/download_engine.h"
#include "download/download_task.h"

namespace rf {
namespace {
std::atomic<bool> g_tornDown{false};
}

AppState::AppState() = default;
AppState::~AppState() = default;

AppState& appState()
{
    // Never destroyed: tearDown releases what it owns, and detached workers may outlive main.
    static AppState* state = new AppState;
    return *state;
}

void initDownloadObjects()
{
    AppState& s = appState();
    s.downloadEngine = std::make_unique<DownloadEngine>();
    s.downloadTask = std::make_unique<DownloadTask>();
    g_tornDown = false;
}

void tearDown()
{
    if (g_tornDown.exchange(true))
        return;
    AppState& s = appState();
    s.listAddress = {};
    s.categoryPageText = std::make_shared<const std::string>();
    s.audioSource = {};
    if (s.downloadEngine) {
        destroyEngine(*s.downloadEngine);
        s.downloadEngine.reset();
    }
    s.singleFileName = {};
    s.batchFileName = {};
    s.downloadTask.reset();
    s.soundPageText = {};
    s.speedText = {};
    s.browseInitialFolder = {};
}

void registerTearDown()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(tearDown);
        std::at_quick_exit(tearDown);
    });
}

void resetAppState()
{
    tearDown();
    AppState& s = appState();
    s.currentRow = 0;
    s.pageNumber = 0;
    s.totalLength = 0.0;
    s.nextRowNumber = 0;
    g_tornDown = false;
}

}  // namespace rf
