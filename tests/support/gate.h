#pragma once
#include <condition_variable>
#include <mutex>

namespace rf::test {

// Holds a server's handler (or any thread) until the test lets it go.
class Gate {
public:
    void wait();
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

}  // namespace rf::test
