/*
 * Runs ringtone conversions one at a time on a worker thread started in the constructor. The
 * worker takes jobs from a mutex-guarded deque in the order they were added and posts each result
 * back to the thread the queue lives in. add counts the job in m_pending and wakes the worker. The
 * posted lambda decrements the count, runs the callback, then emits delivered. The destructor sets
 * m_stopping and clears the unstarted jobs under the lock, then joins, so only a conversion
 * already under way finishes.
 */
#include "conversion_queue.h"

#include <QMetaObject>

namespace rf {

ConversionQueue::ConversionQueue(QObject* parent, Convert convert) : QObject(parent), m_convert(std::move(convert))
{
    m_thread = std::thread([this] { run(); });
}

ConversionQueue::~ConversionQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void ConversionQueue::add(std::string utf8SoundPath, std::string utf8Title, Done done)
{
    // Counted before the job is queued, so the delivery that decrements it always comes later.
    ++m_pending;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(utf8SoundPath), std::move(utf8Title), std::move(done)});
    }
    m_wake.notify_one();
}

int ConversionQueue::pending() const
{
    return m_pending;
}

void ConversionQueue::run()
{
    while (true) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping wins over queued work, and the destructor has already emptied the deque.
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        RingtoneResult result = m_convert(job.path, job.title);
        // Queued to this object: dropped by Qt if the queue is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(job.done), result = std::move(result)] {
                --m_pending;
                if (done)
                    done(result);
                emit delivered();
            },
            Qt::QueuedConnection);
    }
}

std::string ringtoneFailureNote(const std::string& reason)
{
    return "未能生成 iPhone 铃声：" + reason;
}

ConversionQueue& conversionQueueOf(QObject& owner)
{
    auto* queue = owner.findChild<ConversionQueue*>(QStringLiteral("conversionQueue"), Qt::FindDirectChildrenOnly);
    if (!queue) {
        queue = new ConversionQueue(&owner);
        queue->setObjectName(QStringLiteral("conversionQueue"));
    }
    return *queue;
}

}  // namespace rf
