#pragma once
#include <functional>

namespace rf {

// Runs `body` on a detached thread that nobody waits for (one left idle by an earlier job, or a
// new one); counted while it runs so that the end of the program knows whether a worker may
// still touch the window.
void startWorker(std::function<void()> body);
int liveWorkerCount();

}  // namespace rf
