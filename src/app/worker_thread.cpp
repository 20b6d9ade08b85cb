#include "worker_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace rf {
namespace {

std::atomic<int> g_liveWorkers{0};

// A worker that has finished its job waits a while for the next one, so a job usually starts
// without a thread being made, on a thread whose caches (compiled patterns, its heap) are warm.
constexpr auto kIdleWait = std::chrono::seconds(30);
constexpr int kMostIdle = 4;

struct IdleWorkers {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;  // handed to waiting workers
    int waiting = 0;
};

// Never destroyed: detached workers may still wait on it while the program ends.
IdleWorkers& idleWorkers()
{
    static IdleWorkers* idle = new IdleWorkers;
    return *idle;
}

void runJobs(std::function<void()> body)
{
    IdleWorkers& idle = idleWorkers();
    for (;;) {
        body();
        body = nullptr;  // the job's captures go with its end, not with the next job
        g_liveWorkers.fetch_sub(1);
        std::unique_lock lock(idle.mutex);
        if (idle.waiting >= kMostIdle)
            return;
        ++idle.waiting;
        const bool handed = idle.wake.wait_for(lock, kIdleWait, [&idle] { return !idle.jobs.empty(); });
        --idle.waiting;
        if (!handed)
            return;
        body = std::move(idle.jobs.front());
        idle.jobs.pop_front();
    }
}

}  // namespace

void startWorker(std::function<void()> body)
{
    g_liveWorkers.fetch_add(1);
    IdleWorkers& idle = idleWorkers();
    {
        std::lock_guard lock(idle.mutex);
        // A waiting worker is free for it (each queued job has a waiting worker of its own).
        if (idle.waiting > static_cast<int>(idle.jobs.size())) {
            idle.jobs.push_back(std::move(body));
            idle.wake.notify_one();
            return;
        }
    }
    std::thread(runJobs, std::move(body)).detach();
}

int liveWorkerCount()
{
    return g_liveWorkers.load();
}

}  // namespace rf
