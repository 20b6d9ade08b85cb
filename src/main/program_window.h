#pragma once
#include <memory>

#include "catalogue/catalogue.h"

namespace rf {

class MainWindow;

// The main window with its events connected to the handlers, and the catalogue over it.
// Uses appState() and appConfig().
class ProgramWindow {
public:
    ProgramWindow();
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    MainWindow& window() { return *m_window; }
    Catalogue& catalogue() { return m_catalogue; }

private:
    std::unique_ptr<MainWindow> m_window;
    Catalogue m_catalogue;
};

// The creation handler: skin, the channel list and the first category page (both loaded off
// the window's thread), the save directory, the update check (off the window's thread; it
// may end the program), then, once the browser views exist after the first paint, the
// browser user agent and the statistics and player pages.
void onWindowCreated(ProgramWindow& program);

// The browser views' user agent, leading blank included.
inline constexpr const char* kBrowserUserAgent =
    " Mozilla/5.0 (iPad; CPU OS 4_3_5 like Mac OS X; en-us) AppleWebKit/533.17.9 (KHTML, like Gecko) "
    "Version/5.0.2 Mobile/8L1 Safari/6533.18.5";

}  // namespace rf
