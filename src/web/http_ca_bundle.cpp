/*
 * Holds the CA bundle path behind a mutex, so one thread can set it while request threads read
 * copies.
 */
#include "http_ca_bundle.h"

#include <mutex>

namespace rf {

namespace {
std::mutex caMutex;
std::string caFile;
}  // namespace

void setHttpCaBundle(std::string path)
{
    std::lock_guard lock(caMutex);
    caFile = std::move(path);
}

std::string httpCaBundle()
{
    std::lock_guard lock(caMutex);
    return caFile;
}

}  // namespace rf
