/*
 * Carries jobs to the window's thread through a QObject living there: each is queued as a lambda,
 * and the caller sleeps on a shared condition variable until the job's done flag is set or the
 * dispatch closes.
 */
#include "ui_dispatch.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

namespace rf {
namespace {

struct Dispatch {
    std::mutex mutex;
    std::condition_variable wake;
    bool closed = false;
    QObject* receiver = nullptr;
    std::atomic<QThread*> uiThread{nullptr};  // read without the lock by isUiThread
};

// Never destroyed: detached workers may still call in while the program ends.
Dispatch& dispatch()
{
    static Dispatch* d = new Dispatch;
    return *d;
}

struct Job {
    bool done = false;
};

}  // namespace

void initUiDispatch()
{
    Dispatch& d = dispatch();
    std::lock_guard lock(d.mutex);
    if (d.receiver == nullptr) {
        d.receiver = new QObject;  // lives on this thread for the rest of the run
        d.uiThread = QThread::currentThread();
    }
}

void closeUiDispatch()
{
    Dispatch& d = dispatch();
    {
        std::lock_guard lock(d.mutex);
        // Setting closed under the lock before notifying means no waiter can miss it between
        // checking its predicate and sleeping.
        d.closed = true;
    }
    d.wake.notify_all();
}

bool isUiThread()
{
    Dispatch& d = dispatch();
    QThread* ui = d.uiThread;
    // Before initUiDispatch, the application object's thread stands in.
    if (ui == nullptr && QCoreApplication::instance() != nullptr)
        ui = QCoreApplication::instance()->thread();
    return ui == QThread::currentThread();
}

bool runOnUiThread(const std::function<void()>& job)
{
    Dispatch& d = dispatch();
    if (isUiThread()) {
        job();
        return true;
    }
    auto state = std::make_shared<Job>();
    std::unique_lock lock(d.mutex);
    // A call from a worker before initUiDispatch creates the receiver itself and moves it to the
    // application's thread, so queued lambdas run there.
    if (d.receiver == nullptr && QCoreApplication::instance() != nullptr) {
        d.receiver = new QObject;
        d.receiver->moveToThread(QCoreApplication::instance()->thread());
        d.uiThread = QCoreApplication::instance()->thread();
    }
    if (d.closed || d.receiver == nullptr)
        return false;
    // Only a pointer to `job` travels; it stays valid while the caller is blocked below.
    const std::function<void()>* work = &job;
    QMetaObject::invokeMethod(
        d.receiver,
        [state, work] {
            Dispatch& d = dispatch();
            {
                std::lock_guard lock(d.mutex);
                // A closed dispatch has released the caller, whose `job` may be gone.
                if (d.closed)
                    return;
            }
            (*work)();
            {
                std::lock_guard lock(d.mutex);
                state->done = true;
            }
            d.wake.notify_all();
        },
        Qt::QueuedConnection);
    // Waiting releases the mutex, letting the queued lambda take it to check closed and set done.
    d.wake.wait(lock, [&] { return state->done || d.closed; });
    return state->done;
}

}  // namespace rf
