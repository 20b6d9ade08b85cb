/*
 * Exercises DownloadEngine through the helpers of engine_test_support.h: which addresses it
 * refuses, that it takes one task at a time, its done-length and speed counters, stopping a task
 * by destroying the engine, and handing over the next task from inside the task-ended
 * notification. Each test makes its own engine, temporary folder and, where needed, a local
 * server. Each task reports through an EventLog, which records the notification codes, their
 * values and the thread they came on. The tests read the log only after waiting for data, for the
 * task's end or for the engine to go idle.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

namespace rf::test {
namespace {

// Every address here is refused at the moment it is added: empty or blank, a scheme with no host,
// non-HTTP schemes, and no scheme at all.
TEST(EngineControl, RefusesUnparsableAddresses)
{
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    for (const char* address : {"", "   ", "http://", "mailto:someone@example.com", "file:///etc/hostname",
                                "127.0.0.1/a.mp3", "gopher://127.0.0.1/x"}) {
        EXPECT_FALSE(addTask(engine, makeTask(address, dir.file("a.mp3"), log))) << address;
    }
    // Nothing was accepted, so the engine is idle even with a zero wait.
    EXPECT_TRUE(waitForIdle(engine, 0));
    EXPECT_TRUE(log.codes().empty());
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(EngineControl, BusyCountersAndStop)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EXPECT_EQ(doneLength(engine), 0);
    EXPECT_EQ(downloadSpeed(engine), 0);

    EventLog log;
    DownloadTask task = makeTask(server->baseUrl() + "/slow/50000000.mp3", dir.file("a.mp3"), log);
    // Milliseconds; the stop below is allowed this much plus 1500 ms of slack.
    task.stopWait = 1000;
    ASSERT_TRUE(addTask(engine, task));
    EventLog other;
    // While the first task runs, a second one is refused outright and its log never receives a
    // single notification.
    EXPECT_FALSE(addTask(engine, makeTask(server->baseUrl() + "/ranged/5000.mp3", dir.file("b.mp3"), other)));
    ASSERT_TRUE(waitForData(engine, log)) << log.messages();

    // The first call counts everything since the start, the next only what came since.
    const int32_t before = doneLength(engine);
    const int32_t first = downloadSpeed(engine);
    const int32_t between = doneLength(engine);
    // The reads alternate between the two counters, so each value must be no smaller than the one
    // read before it.
    EXPECT_LE(before, first);
    EXPECT_LE(first, between);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After 300 ms, the speed call counts only what arrived since the first speed call, so it is
    // positive and no more than everything counted since the start.
    const int32_t second = downloadSpeed(engine);
    const int32_t after = doneLength(engine);
    EXPECT_GT(second, 0);
    EXPECT_LE(second, after - before);
    EXPECT_GT(after, between);

    const auto start = std::chrono::steady_clock::now();
    destroyEngine(engine);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(task.stopWait + 1500));
    // A stopped task gets no failure code, only the size and the end. The end's value, the bytes
    // received, is at least the last counter reading and short of the full 50,000,000.
    EXPECT_EQ(log.codes(), (Codes{kEventFileSize, kEventTaskEnded}));
    EXPECT_EQ(log.events().back().extra, kTaskEndStopped);  // a stop never reads as a whole file
    EXPECT_GE(log.valueOf(kEventTaskEnded), after);
    EXPECT_LT(log.valueOf(kEventTaskEnded), 50000000);
    EXPECT_TRUE(listDir(dir.path()).empty());
    // Both counters drop back to zero once the task is gone.
    EXPECT_EQ(doneLength(engine), 0);
    EXPECT_EQ(downloadSpeed(engine), 0);
    EXPECT_TRUE(other.codes().empty());

    // Free again, and the notifications came from the engine's thread.
    EventLog next;
    // After destroyEngine the same engine object accepts a new task.
    ASSERT_TRUE(addTask(engine, makeTask(server->baseUrl() + "/ranged/5000.mp3", dir.file("b.mp3"), next)));
    ASSERT_TRUE(next.waitForEnd());
    EXPECT_EQ(next.codes(), (Codes{kEventFileSize, kEventTaskEnded}));
    EXPECT_EQ(next.events().back().extra, kTaskEndDoneOrFailed);
    for (const EventLog::Event& e : next.events())
        EXPECT_NE(e.thread, std::this_thread::get_id());
}

TEST(EngineControl, DestroyingTheEngineStopsItsTask)
{
    const auto server = startEngineServer();
    TempDir dir;
    EventLog log;
    std::mutex mutex;
    std::vector<std::string> partials;
    {
        DownloadEngine engine;
        DownloadTask task = makeTask(server->baseUrl() + "/slow/50000000.mp3", dir.file("a.mp3"), log);
        // The engine's thread calls this while the test thread reads the list, so both sides take
        // the mutex.
        task.partialFileCallback = [&](const std::string& path) {
            std::lock_guard lock(mutex);
            partials.push_back(path);
        };
        ASSERT_TRUE(addTask(engine, task));
        ASSERT_TRUE(waitForData(engine, log)) << log.messages();
        // The file the data goes to is the one the task named, and the only one in the folder.
        std::lock_guard lock(mutex);
        ASSERT_EQ(partials.size(), 1u);
        EXPECT_EQ(std::filesystem::path(partials[0]).parent_path(), dir.path());
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{std::filesystem::path(partials[0]).filename()});
    }
    EXPECT_EQ(log.codes(), (Codes{kEventFileSize, kEventTaskEnded}));
    // The partial file is removed once the engine is destroyed.
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST(EngineControl, CodeFourHandlerHandsOverTheNextTask)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EventLog second;
    EventLog first;
    std::vector<bool> accepted;
    const NotifyCallback record = first.callback();
    DownloadTask task = makeTask(server->baseUrl() + "/ranged/5000.mp3", dir.file("a.mp3"), first);
    // Wraps the log's own callback, so every event is still recorded through the call at the end
    // of the lambda.
    task.notifyCallback = [&](int32_t code, int64_t item, int64_t value, int64_t extra, DownloadTask* t) {
        if (code == kEventTaskEnded) {
            // Another task is refused from anywhere but the handler of the code 4 itself.
            EventLog refused;
            // The add from another thread is joined before going on, so its refusal is always the
            // first entry in accepted.
            std::thread other([&] {
                accepted.push_back(
                    addTask(engine, makeTask(server->baseUrl() + "/ranged/5000.mp3", dir.file("x.mp3"), refused)));
            });
            other.join();
            accepted.push_back(
                addTask(engine, makeTask(server->baseUrl() + "/ranged/6000.mp3", dir.file("b.mp3"), second)));
            // b was just accepted and now holds the engine, so c is refused; the result is {false,
            // true, false}.
            accepted.push_back(
                addTask(engine, makeTask(server->baseUrl() + "/ranged/7000.mp3", dir.file("c.mp3"), second)));
        }
        return record(code, item, value, extra, t);
    };
    ASSERT_TRUE(addTask(engine, task));
    ASSERT_TRUE(second.waitForEnd());
    ASSERT_TRUE(waitForIdle(engine, 60000));
    EXPECT_EQ(accepted, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(first.codes(), (Codes{kEventFileSize, kEventTaskEnded}));
    EXPECT_EQ(second.codes(), (Codes{kEventFileSize, kEventTaskEnded}));
    // x.mp3 and c.mp3 were never created; only the first task's file and the handed-over one
    // remain.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_TRUE(readFile(dir.file("b.mp3")) == sampleBody(6000));
}

}  // namespace
}  // namespace rf::test
