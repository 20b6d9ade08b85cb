#pragma once
#include <curl/curl.h>

#include <array>
#include <mutex>

namespace rf {

// The process-wide cookie store that every request without cookies of its own shares, on
// every thread. Created on first use and never destroyed, since detached threads may still
// be making requests while the process exits.
class HttpCookieStore {
public:
    static HttpCookieStore& instance();

    // Lets the handle keep and send cookies through the shared store.
    void attach(CURL* easy);

private:
    HttpCookieStore();
    static void lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock(CURL* handle, curl_lock_data data, void* self);

    CURLSH* m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

}  // namespace rf
