#pragma once
#include <functional>

namespace rf {

// Runs `body` on a new detached thread that nobody waits for; counted while it runs so that
// the end of the program knows whether a worker may still touch the window.
void startWorker(std::function<void()> body);
int liveWorkerCount();

}  // namespace rf
