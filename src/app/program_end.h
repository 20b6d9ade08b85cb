#pragma once

namespace rf {

// Ends the program at once with `exitCode` from anywhere on the window's thread; tearDown
// runs, workers still running are simply gone.
[[noreturn]] void endProgram(int exitCode);

}  // namespace rf
