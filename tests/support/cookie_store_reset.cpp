#include "cookie_store_reset.h"

#include <curl/curl.h>

#include <stdexcept>

#include "web/http_cookie_store.h"

namespace rf::test {

void clearCookieStore()
{
    // A handle that joins the store and asks libcurl to drop all it holds; no request is made.
    CURL* easy = curl_easy_init();
    if (!easy)
        throw std::runtime_error("no curl handle to clear the cookie store with");
    HttpCookieStore::instance().attach(easy);
    const CURLcode result = curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
    if (result != CURLE_OK)
        throw std::runtime_error("the cookie store could not be cleared");
}

}  // namespace rf::test
