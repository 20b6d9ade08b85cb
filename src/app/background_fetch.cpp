#include "background_fetch.h"

#include <mutex>

#include <QObject>

#include "worker_thread.h"

namespace rf {

struct FetchSlotState {
    std::mutex mutex;
    // Lives on the window's thread and receives the results; null once the slot is gone. A
    // worker posts to it under the lock, so it is never deleted under a post.
    QObject* receiver = nullptr;
    // Touched on the window's thread only.
    std::uint64_t newest = 0;
    bool pending = false;
};

FetchSlot::FetchSlot() : m_state(std::make_shared<FetchSlotState>())
{
    m_state->receiver = new QObject;
}

FetchSlot::~FetchSlot()
{
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        receiver = m_state->receiver;
        m_state->receiver = nullptr;
    }
    delete receiver;  // drops the results already posted to it
}

bool FetchSlot::pending() const
{
    return m_state->pending;
}

void FetchSlot::cancel()
{
    ++m_state->newest;
    m_state->pending = false;
}

namespace detail {

void fetchThenDeliver(FetchSlot& slot, std::string url, std::function<std::function<void()>(PageFetch&)> prepare,
                      FetchLimits limits)
{
    std::shared_ptr<FetchSlotState> state = slot.m_state;
    const std::uint64_t ticket = ++state->newest;
    state->pending = true;
    startWorker([state, ticket, url = std::move(url), prepare = std::move(prepare), limits]() mutable {
        PageFetch page = fetchPageWithin(url, limits);
        std::function<void()> deliver = prepare(page);
        std::lock_guard lock(state->mutex);
        if (state->receiver == nullptr)
            return;
        QMetaObject::invokeMethod(
            state->receiver,
            [state, ticket, deliver = std::move(deliver)] {
                if (state->newest != ticket)
                    return;  // a newer fetch through the same slot has taken over
                state->pending = false;
                deliver();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace detail

void fetchInBackground(FetchSlot& slot, std::string url, std::function<void(const PageFetch&)> done, FetchLimits limits)
{
    detail::fetchThenDeliver(
        slot, std::move(url),
        [done = std::move(done)](PageFetch& page) mutable -> std::function<void()> {
            return [done = std::move(done), fetched = std::make_shared<PageFetch>(std::move(page))] { done(*fetched); };
        },
        limits);
}

}  // namespace rf
