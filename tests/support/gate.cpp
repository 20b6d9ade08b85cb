#include "gate.h"

namespace rf::test {

void Gate::wait()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_open; });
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
