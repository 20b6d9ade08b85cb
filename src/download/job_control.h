#pragma once
#include <atomic>
#include <mutex>

#include <curl/curl.h>

namespace rf {

// The stop request for a running task, and the way to wake its transfer loop out of a poll.
class JobControl {
public:
    void reset()
    {
        m_stop.store(false);
        m_ending.store(false);
    }
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }
    // Set while the task's code 4 is delivered: its handler may hand over the next task.
    void setEnding(bool ending) { m_ending.store(ending); }
    bool ending() const { return m_ending.load(); }
    // The transfer loop registers its multi handle while it polls on it.
    void attachMulti(CURLM* multi);
    void detachMulti();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ending{false};
    std::mutex m_mutex;
    CURLM* m_multi = nullptr;
};

}  // namespace rf
