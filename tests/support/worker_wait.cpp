/*
 * Polls the live worker count, letting the event loop run, until none remain.
 */
#include "worker_wait.h"

#include <QTest>

#include "app/worker_thread.h"

namespace rf::test {

bool waitForWorkers(int timeoutMs)
{
    return QTest::qWaitFor([] { return liveWorkerCount() == 0; }, timeoutMs);
}

}  // namespace rf::test
