/*
 * Stopping sets the flag before waking any attached multi handle, and the mutex keeps a detach
 * from racing that wakeup.
 */
#include "job_control.h"

namespace rf {

void JobControl::requestStop()
{
    m_stop.store(true);
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(m_multi);
}

void JobControl::attachMulti(CURLM* multi)
{
    std::lock_guard lock(m_mutex);
    m_multi = multi;
}

void JobControl::detachMulti()
{
    std::lock_guard lock(m_mutex);
    m_multi = nullptr;
}

}  // namespace rf
