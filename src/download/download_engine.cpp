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

// Shared with the task's thread, which keeps it alive if destroyEngine gives up waiting.
struct EngineShared {
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<bool> busy{false};
    JobControl control;
    ByteCounter counter;
};

struct DownloadEngine::Impl {
    std::shared_ptr<EngineShared> shared = std::make_shared<EngineShared>();
    std::thread worker;
    std::thread::id workerId;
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
    if (m_impl->worker.joinable()) {
        if (m_impl->worker.get_id() == std::this_thread::get_id())
            m_impl->worker.detach();
        else
            m_impl->worker.join();
    }
}

bool addTask(DownloadEngine& engine, const DownloadTask& task)
{
    DownloadEngine::Impl& impl = *engine.m_impl;
    std::shared_ptr<EngineShared> shared = impl.shared;
    std::unique_lock lock(shared->mutex);
    if (shared->busy.load())
        return false;
    const std::optional<DownloadAddress> address = parseDownloadAddress(task.address);
    if (!address)
        return false;
    if (impl.worker.joinable())
        impl.worker.join();  // it has delivered its code 4 and is returning
    shared->busy.store(true);
    shared->control.reset();
    shared->counter.reset();
    impl.stopWait = task.stopWait;
    auto job = std::make_shared<DownloadJob>(task, *address, impl.caBundle, &shared->control,
                                             &shared->counter);
    impl.worker = std::thread([shared, job] {
        job->run();
        {
            std::lock_guard done(shared->mutex);
            shared->busy.store(false);
            shared->counter.reset();
        }
        shared->idle.notify_all();
    });
    impl.workerId = impl.worker.get_id();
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
    std::shared_ptr<EngineShared> shared = impl.shared;
    std::unique_lock lock(shared->mutex);
    if (!shared->busy.load()) {
        if (impl.worker.joinable() && impl.workerId != std::this_thread::get_id())
            impl.worker.join();
        return;
    }
    shared->control.requestStop();
    if (impl.workerId == std::this_thread::get_id())
        return;  // called from a notification: the task ends once the handler returns
    const bool ended = shared->idle.wait_for(lock, std::chrono::milliseconds(std::max(0, impl.stopWait)),
                                             [&] { return !shared->busy.load(); });
    if (ended) {
        impl.worker.join();
    } else {
        // A handler still holds the thread; it finishes on its own and keeps what it uses.
        impl.worker.detach();
    }
}

bool waitForIdle(DownloadEngine& engine, std::optional<int32_t> timeoutMs)
{
    std::shared_ptr<EngineShared> shared = engine.m_impl->shared;
    std::unique_lock lock(shared->mutex);
    auto isIdle = [&] { return !shared->busy.load(); };
    if (!timeoutMs) {
        shared->idle.wait(lock, isIdle);
        return true;
    }
    return shared->idle.wait_for(lock, std::chrono::milliseconds(*timeoutMs), isIdle);
}

void setCaBundle(DownloadEngine& engine, const std::string& pemPath)
{
    std::lock_guard lock(engine.m_impl->shared->mutex);
    engine.m_impl->caBundle = pemPath;
}

}  // namespace rf
