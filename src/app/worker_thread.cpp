#include "worker_thread.h"

#include <atomic>
#include <thread>

namespace rf {
namespace {
std::atomic<int> g_liveWorkers{0};
}

void startWorker(std::function<void()> body)
{
    g_liveWorkers.fetch_add(1);
    std::thread([body = std::move(body)] {
        body();
        g_liveWorkers.fetch_sub(1);
    }).detach();
}

int liveWorkerCount()
{
    return g_liveWorkers.load();
}

}  // namespace rf
