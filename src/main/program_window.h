#pragma once
#include <memory>

#include "app/app_state.h"
#include "catalogue/catalogue.h"

namespace rf {

struct Batch;
class BatchWindow;
class MainWindow;

// The program's state and its main window: the engine the whole program shares, the window
// with its events connected to the handlers, and the features' own state over it (the
// catalogue, the batch), wired to each other here. Uses appConfig().
class ProgramWindow {
public:
    ProgramWindow();
    // The engine goes first, so no download outlives the batch that started it.
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    AppState& state() { return m_state; }
    MainWindow& window() { return *m_window; }
    Catalogue& catalogue() { return m_catalogue; }
    Batch& batch();
    BatchWindow& batchWindow() { return *m_batch; }

private:
    AppState m_state;
    std::unique_ptr<MainWindow> m_window;
    Catalogue m_catalogue;
    std::unique_ptr<BatchWindow> m_batch;
};

// The creation handler: skin, the channel list and the first category page (both loaded off
// the window's thread), the save directory, the update check (off the window's thread; it
// may end the program), then, once the browser views exist after the first paint, the
// browser user agent and the statistics and player pages.
void onWindowCreated(ProgramWindow& program);

}  // namespace rf
