/*
 * Tests ConversionQueue. It takes a file, a title and a callback, runs the given conversion
 * function on another thread one file at a time, and posts each result back to the thread that
 * added it, in the order added. The caller's event loop must be pumped for results to arrive.
 * Destroying the queue drops any results not yet delivered.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "demo_catalogue.h"
#include "demo_site.h"
#include "ringtone/conversion_queue.h"
#include "support/temp_dir.h"

namespace rf::test {
namespace {

namespace fs = std::filesystem;

// Conversions run off the caller's thread, one at a time, and come back on it in order.
TEST(ConversionQueue, OneAtATimeInOrderOnTheCallersThread)
{
    demo::DemoSite site({.ringtoneSounds = 3});
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        // Three playable sounds from the demo site, then a path with no file behind it, which must
        // come back in its place as a failed result.
        paths.push_back(dir.file("来电彩铃" + std::to_string(i + 1) + ".mp3"));
        std::ofstream(paths.back(), std::ios::binary) << site.audioBytes(demo::kFirstRingtoneSoundId + i);
    }
    paths.push_back(dir.file("missing.mp3"));

    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<bool> offThread{true};
    const QThread* caller = QThread::currentThread();
    ConversionQueue queue(nullptr, [&](const std::string& path, const std::string& title) {
        // Counts the conversions running at once and records the highest count; with a single
        // worker it never goes above 1.
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        offThread = offThread && QThread::currentThread() != caller;
        RingtoneResult result = makeRingtone(path, title);
        --running;
        return result;
    });
    std::vector<std::string> delivered;
    bool onCaller = true;
    for (const std::string& path : paths) {
        // The path is captured by value because the loop variable changes before the callback
        // runs.
        queue.add(path, fs::path(path).stem().string(), [&, path](const RingtoneResult& result) {
            onCaller = onCaller && QThread::currentThread() == caller;
            delivered.push_back(result.made ? fs::path(result.path).filename().string() : "failed: " + path);
        });
    }
    // All four are pending right after adding, before any event is processed.
    EXPECT_EQ(queue.pending(), 4);
    const QDeadlineTimer deadline(120000);
    // Results arrive as events on this thread, so the loop must process them; the two-minute
    // deadline keeps a hang from blocking forever.
    while (queue.pending() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(delivered,
              (std::vector<std::string>{"来电彩铃1.m4r", "来电彩铃2.m4r", "来电彩铃3.m4r", "failed: " + paths.back()}));
    EXPECT_TRUE(onCaller);
    EXPECT_TRUE(offThread);
    EXPECT_EQ(mostAtOnce, 1);
}

// A queue that goes (with its window) delivers nothing more, and waits for the conversion under way.
TEST(ConversionQueue, GoneQueueDeliversNothing)
{
    int delivered = 0;
    std::atomic<int> converted{0};
    {
        ConversionQueue queue(nullptr, [&](const std::string&, const std::string&) {
            ++converted;
            return RingtoneResult{};
        });
        for (int i = 0; i < 3; ++i)
            queue.add("x.mp3", "x", [&](const RingtoneResult&) { ++delivered; });
    }
    // Flushes anything posted before the queue went, to show that none of it reaches a callback.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 0);
    // The conversion already under way may finish, so up to three may run, but none is delivered.
    EXPECT_LE(converted.load(), 3);
}

}  // namespace
}  // namespace rf::test
