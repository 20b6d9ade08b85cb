/*
 * Builds the single libcurl cookie store shared across threads. instance creates it once. The
 * constructor sets up a share handle whose lock callbacks give each kind of shared data its own
 * mutex. attach joins an easy handle to that store.
 */
#include "http_cookie_store.h"

namespace rf {

HttpCookieStore& HttpCookieStore::instance()
{
    static HttpCookieStore* store = new HttpCookieStore;
    return *store;
}

HttpCookieStore::HttpCookieStore()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_share = curl_share_init();
    // Without a share handle, attach still turns on each handle's own cookie engine, so cookies
    // then last only for one request.
    if (!m_share)
        return;
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &HttpCookieStore::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &HttpCookieStore::unlock);
    // The user data is this object, which lock and unlock cast back to reach m_locks by data kind.
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

void HttpCookieStore::attach(CURL* easy)
{
    if (m_share)
        curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine on, no file
}

void HttpCookieStore::lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
{
    static_cast<HttpCookieStore*>(self)->m_locks.at(data).lock();
}

void HttpCookieStore::unlock(CURL*, curl_lock_data data, void* self)
{
    static_cast<HttpCookieStore*>(self)->m_locks.at(data).unlock();
}

}  // namespace rf
