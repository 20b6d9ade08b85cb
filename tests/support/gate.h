#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rf::test {

// Holds a server's handler (or any thread) until the test lets it go. The hold has a bound,
// so a test that fails before its release() cannot hang the server that waits for the
// handler; wait() then returns false.
class Gate {
public:
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(120));
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

}  // namespace rf::test
