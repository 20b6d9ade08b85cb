#pragma once

namespace rf {

class ProgramWindow;

// Connects every event of the main window to its handler.
void connectEvents(ProgramWindow& program);

}  // namespace rf
