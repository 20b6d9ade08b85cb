#pragma once
#include <functional>

#include <QIcon>

#include "app/program_end.h"

namespace rf {

struct AppConfig;
class ProgramWindow;

// Lets a test or benchmark program change the configuration before the window is created
// and look at the window once it is shown.
struct RunOptions {
    std::function<void(AppConfig&)> configure;
    std::function<void(ProgramWindow&)> afterShow;
};

// The window's icon: the one the menu entry names, carried inside the program.
QIcon programIcon();
// Chooses how the browser views draw, before the QApplication exists: with Qt Quick's
// software renderer unless the user asked for a backend. Also sets what the choice needs of
// the application (a shared OpenGL context only for the GPU path).
void chooseBrowserRendering();
// Once the QApplication exists: takes back what chooseBrowserRendering put in the
// environment, so that the programs this one opens do not inherit it.
void restoreRenderingEnvironment();

// The whole run: start-up, the window, the message loop, shutdown. Returns 0.
int runApplication(int& argc, char** argv, const RunOptions& options = {});

}  // namespace rf
