#include "ftp_split.h"

#include <algorithm>

namespace rf {

FtpSplitWatch::FtpSplitWatch(int64_t size, int connections, Clock::time_point sessionStarted)
    : m_size(size), m_connections(std::max(connections, 1)), m_sessionStarted(sessionStarted)
{ }

bool FtpSplitWatch::splitPays(Clock::time_point firstData, int64_t bytes, Clock::time_point now)
{
    if (!m_looked) {
        if (bytes < kFirstLookBytes && now - firstData < kFirstLookTime)
            return false;
        m_looked = true;
    } else if (now < m_nextLook) {
        return false;
    }
    m_nextLook = now + kLookInterval;
    if (m_connections < 2 || bytes >= m_size)
        return false;
    using Seconds = std::chrono::duration<double>;
    // The rate since the first byte: a burst at the start weighs less with every look.
    const double elapsed = std::max(Seconds(now - firstData).count(), 1e-6);
    const double login = std::max(Seconds(firstData - m_sessionStarted).count(), 0.0);
    const double rate = static_cast<double>(std::max<int64_t>(bytes, 1)) / elapsed;
    const double left = static_cast<double>(m_size - bytes) / rate;
    // Sessions held to a rate each (the case splitting is for) finish n times sooner; the
    // extra logins run side by side, so they cost about one login.
    const double saved = left * (1.0 - 1.0 / m_connections);
    return left > kMinSessionSeconds && saved > kLoginPayback * login;
}

std::optional<FtpSplitWatch::Clock::time_point>
FtpSplitWatch::nextLook(std::optional<Clock::time_point> firstData) const
{
    if (!firstData)
        return std::nullopt;
    // The first look must come even if the data pauses; later ones ride on the data's
    // arrival (a session that has stopped sending gains nothing from a split decided now).
    if (!m_looked)
        return *firstData + kFirstLookTime;
    return std::nullopt;
}

}  // namespace rf
