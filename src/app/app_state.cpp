/*
 * Ties the download engine's destruction to the end of the program. registerTearDown keeps the
 * record in an atomic pointer and adds the exit handlers only once. The handler swaps the pointer
 * to null before tearing down, so a record is torn down at most once through the registration.
 * tearDown's null check makes any later call a no-op.
 */
#include "app_state.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "download/download_engine.h"

namespace rf {
namespace {

std::atomic<AppState*> g_registered{nullptr};

void tearDownRegistered()
{
    if (AppState* state = g_registered.exchange(nullptr))
        tearDown(*state);
}

}  // namespace

AppState::AppState() = default;

AppState::~AppState()
{
    AppState* self = this;
    // Clears the registration only if it still names this record, so a newer registration is kept.
    g_registered.compare_exchange_strong(self, nullptr);
    tearDown(*this);
}

void initDownloadObjects(AppState& state)
{
    state.downloadEngine = std::make_unique<DownloadEngine>();
}

void tearDown(AppState& state)
{
    if (!state.downloadEngine)
        return;
    destroyEngine(*state.downloadEngine);
    state.downloadEngine.reset();
}

void registerTearDown(AppState& state)
{
    g_registered = &state;
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(tearDownRegistered);
        std::at_quick_exit(tearDownRegistered);
    });
}

}  // namespace rf
