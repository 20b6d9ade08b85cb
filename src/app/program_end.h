#pragma once

namespace rf {

// Ends the program at once with `exitCode` from anywhere on the window's thread; the
// registered state (registerTearDown) is torn down, workers still running are simply gone.
[[noreturn]] void endProgram(int exitCode);

}  // namespace rf
