/*
 * A one-way latch: once released, every current and later wait returns true.
 */
#include "gate.h"

namespace rf::test {

bool Gate::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, limit, [this] { return m_open; });
}

void Gate::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_wake.notify_all();
}

}  // namespace rf::test
