/*
 * Keeps the test CA file path behind a mutex, so tests can set it while request threads read
 * copies.
 */
#include "http_test_ca.h"

#include <mutex>

namespace rf {

namespace {
std::mutex caMutex;
std::string caFile;
}  // namespace

void setHttpTestCaFile(std::string path) {
    std::lock_guard lock(caMutex);
    caFile = std::move(path);
}

std::string httpTestCaFile() {
    std::lock_guard lock(caMutex);
    return caFile;
}

}  // namespace rf
