#pragma once

namespace rf::test {

// Lets the event loop run until no worker thread is left (workers may be waiting for the
// window's thread); false after `timeoutMs`.
bool waitForWorkers(int timeoutMs = 60000);

}  // namespace rf::test
