#include "download_engine.h"

#include "byte_counter.h"
#include "download_address.h"
#include "download_job.h"
#include "job_control.h"

#include <curl/curl.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rf {
namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int32_t clampToInt32(int64_t n)
{
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

}  // namespace

// Shared with the engine's thread, which keeps it alive if the engine is destroyed while a
// notification handler still holds that thread.
struct EngineShared {
    std::mutex mutex;
    std::condition_variable wake;  // a job or shutdown for the thread
    std::condition_variable idle;  // a job has delivered its code 4
    std::atomic<bool> busy{false};
    bool shutdown = false;
    std::unique_ptr<DownloadJob> pending;
    JobControl control;
    ByteCounter counter;
};

namespace {

// The engine's thread: one multi handle for its whole life, so connections and name
// look-ups are reused from one task to the next.
void serveJobs(std::shared_ptr<EngineShared> shared)
{
    CURLM* multi = curl_multi_init();
    shared->control.attachMulti(multi);
    while (true) {
        std::unique_ptr<DownloadJob> job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->shutdown || shared->pending; });
            if (!shared->pending)
                break;
            job = std::move(shared->pending);
        }
        job->run(multi);
        job.reset();
        {
            std::lock_guard lock(shared->mutex);
            // A task handed over by the code 4 handler runs next, without a round trip
            // through the caller's thread.
            if (shared->pending)
                continue;
            shared->busy.store(false);
            shared->counter.reset();
        }
        shared->idle.notify_all();
    }
    shared->control.detachMulti();
    if (multi)
        curl_multi_cleanup(multi);
}

}  // namespace

struct DownloadEngine::Impl {
    std::shared_ptr<EngineShared> shared = std::make_shared<EngineShared>();
    std::thread worker;
    int32_t stopWait = 1000;
    std::string caBundle;
};

DownloadEngine::DownloadEngine() : m_impl(std::make_unique<Impl>())
{
    initCurlOnce();
}

DownloadEngine::~DownloadEngine()
{
    destroyEngine(*this);
    std::shared_ptr<EngineShared> shared = m_impl->shared;
    bool stuck = false;
    {
        std::lock_guard lock(shared->mutex);
        shared->shutdown = true;
        stuck = shared->busy.load();
    }
    shared->wake.notify_all();
    if (!m_impl->worker.joinable())
        return;
    if (stuck || m_impl->worker.get_id() == std::this_thread::get_id())
        m_impl->worker.detach();  // it ends after the handler returns
    else
        m_impl->worker.join();
}

bool addTask(DownloadEngine& engine, const DownloadTask& task)
{
    DownloadEngine::Impl& impl = *engine.m_impl;
    EngineShared& shared = *impl.shared;
    {
        std::lock_guard lock(shared.mutex);
        // The handler of a task's code 4 may hand over the next task; nobody else may while
        // a task is held.
        const bool handingOver =
            shared.control.ending() && !shared.pending && impl.worker.get_id() == std::this_thread::get_id();
        if ((shared.busy.load() && !handingOver) || shared.shutdown)
            return false;
        const std::optional<DownloadAddress> address = parseDownloadAddress(task.address);
        if (!address)
            return false;
        if (!impl.worker.joinable())
            impl.worker = std::thread(serveJobs, impl.shared);
        shared.busy.store(true);
        shared.control.reset();
        shared.counter.reset();
        impl.stopWait = task.stopWait;
        shared.pending = std::make_unique<DownloadJob>(task, *address, impl.caBundle, &shared.control, &shared.counter);
    }
    shared.wake.notify_all();
    return true;
}

int32_t downloadSpeed(DownloadEngine& engine)
{
    EngineShared& shared = *engine.m_impl->shared;
    if (!shared.busy.load())
        return 0;
    return clampToInt32(shared.counter.takeSinceLast());
}

int32_t doneLength(DownloadEngine& engine)
{
    EngineShared& shared = *engine.m_impl->shared;
    if (!shared.busy.load())
        return 0;
    return clampToInt32(shared.counter.total());
}

void destroyEngine(DownloadEngine& engine)
{
    DownloadEngine::Impl& impl = *engine.m_impl;
    EngineShared& shared = *impl.shared;
    std::unique_lock lock(shared.mutex);
    if (!shared.busy.load())
        return;
    shared.control.requestStop();
    if (impl.worker.get_id() == std::this_thread::get_id())
        return;  // called from a notification: the task ends once the handler returns
    shared.idle.wait_for(lock, std::chrono::milliseconds(std::max(0, impl.stopWait)),
                         [&] { return !shared.busy.load(); });
}

bool waitForIdle(DownloadEngine& engine, std::optional<int32_t> timeoutMs)
{
    EngineShared& shared = *engine.m_impl->shared;
    std::unique_lock lock(shared.mutex);
    auto isIdle = [&] { return !shared.busy.load(); };
    if (!timeoutMs) {
        shared.idle.wait(lock, isIdle);
        return true;
    }
    return shared.idle.wait_for(lock, std::chrono::milliseconds(*timeoutMs), isIdle);
}

void setCaBundle(DownloadEngine& engine, const std::string& pemPath)
{
    std::lock_guard lock(engine.m_impl->shared->mutex);
    engine.m_impl->caBundle = pemPath;
}

}  // namespace rf
