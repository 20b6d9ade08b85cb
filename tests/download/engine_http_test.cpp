/*
 * Runs the engine against the shared test server from startEngineServer, whose URL paths choose
 * how it answers: ranged, plain, chunked, redirected, an error status, a dropped connection, a
 * stall, or an echoed Referer. Each test checks the returned codes, the reported sizes, the folder
 * contents and the bytes. Transfer cases also check whether any range request was made. Further
 * tests cover referer and proxy settings, the largest timeouts and the speed limit.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace rf::test {
namespace {

struct TransferCase {
    const char* path;
    size_t size;
    int connections;
    bool expectRanges;
};

class EngineTransfer : public ::testing::TestWithParam<TransferCase> { };

TEST_P(EngineTransfer, FileArrivesByteIdentical)
{
    const TransferCase& c = GetParam();
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(server->baseUrl() + c.path, dir.file("sound.mp3"), log);
    task.connections = c.connections;

    EXPECT_EQ(runTask(engine, task, log), (Codes{kEventFileSize, kEventTaskEnded}));
    EXPECT_EQ(log.valueOf(kEventFileSize), static_cast<int64_t>(c.size));
    EXPECT_EQ(log.valueOf(kEventTaskEnded), static_cast<int64_t>(c.size));
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"sound.mp3"});
    EXPECT_TRUE(readFile(dir.file("sound.mp3")) == sampleBody(c.size));
    EXPECT_EQ(rangeRequests(*server) > 0, c.expectRanges);
}

// Only the large ranged file with five connections, and the redirect, are expected to be split
// into ranges. The 0-byte case must report size 0 at both events and still leave an empty file.
INSTANTIATE_TEST_SUITE_P(Servers, EngineTransfer,
                         ::testing::Values(TransferCase{"/ranged/307200.mp3", 307200, 5, false},  // too small to split
                                           TransferCase{"/ranged/6000000.mp3", 6000000, 5, true},
                                           TransferCase{"/ranged/6000000.mp3", 6000000, 1, false},
                                           TransferCase{"/plain/6000000.mp3", 6000000, 5, false},
                                           TransferCase{"/chunked/3000000.mp3", 3000000, 5, false},
                                           TransferCase{"/redirect/3000001.mp3", 3000001, 5, true},
                                           TransferCase{"/ranged/0.mp3", 0, 5, false}));

struct FailureCase {
    const char* path;
    int receiveTimeout;
};

class EngineFailure : public ::testing::TestWithParam<FailureCase> { };

// The stall case uses a 700 ms receive timeout so it fails quickly; the others keep 10000 so they
// fail on their own fault.
TEST_P(EngineFailure, EndsWithNineThenFourAndLeavesNothing)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(server->baseUrl() + GetParam().path, dir.file("sound.mp3"), log);
    task.receiveTimeout = GetParam().receiveTimeout;

    Codes codes = runTask(engine, task, log);
    if (!codes.empty() && codes.front() == kEventFileSize)
        codes.erase(codes.begin());  // a size may be announced before the body fails
    EXPECT_EQ(codes, (Codes{kEventTransferFailed, kEventTaskEnded}));
    EXPECT_TRUE(listDir(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, EngineFailure,
                         ::testing::Values(FailureCase{"/status/404", 10000}, FailureCase{"/status/500", 10000},
                                           FailureCase{"/drop/2000000.mp3", 10000},
                                           FailureCase{"/stall/2000000.mp3", 700}));

TEST(EngineHttp, RefererAndProxyTakeEffect)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;

    EventLog refererLog;
    DownloadTask task = makeTask(server->baseUrl() + "/referer", dir.file("referer.txt"), refererLog);
    // The test server's /referer answer echoes the Referer it received, so the file must hold
    // exactly this text.
    task.referer = "http://example.com/page";
    runTask(engine, task, refererLog);
    EXPECT_EQ(readFile(dir.file("referer.txt")), "http://example.com/page");

    // The address's host does not exist: only the proxy can answer it.
    const std::string proxied = "http://proxied.invalid/4000.mp3";
    // The .invalid top-level domain never resolves, so without a proxy the task must fail.
    EventLog direct;
    EXPECT_EQ(runTask(engine, makeTask(proxied, dir.file("direct.mp3"), direct), direct),
              (Codes{kEventTransferFailed, kEventTaskEnded}));
    EventLog viaProxy;
    task = makeTask(proxied, dir.file("proxied.mp3"), viaProxy);
    // The test server acts as the proxy and answers the proxied /4000.mp3 with sampleBody(4000).
    task.proxy = server->baseUrl();
    EXPECT_EQ(runTask(engine, task, viaProxy), (Codes{kEventFileSize, kEventTaskEnded}));
    EXPECT_TRUE(readFile(dir.file("proxied.mp3")) == sampleBody(4000));
}

TEST(EngineHttp, LargestTimeoutsDoNotOverflow)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(server->baseUrl() + "/ranged/3000000.mp3", dir.file("sound.mp3"), log);
    // All three timeouts are set to INT32_MAX. If converting them to other units wrapped into a
    // negative or tiny value, the transfer would fail instead of ending normally.
    task.connectTimeout = task.sendTimeout = task.receiveTimeout = INT32_MAX;
    EXPECT_EQ(runTask(engine, task, log), (Codes{kEventFileSize, kEventTaskEnded})) << log.messages();
    EXPECT_TRUE(readFile(dir.file("sound.mp3")) == sampleBody(3000000));
}

TEST(EngineHttp, SpeedLimitSlowsTheTransfer)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(server->baseUrl() + "/ranged/262144.mp3", dir.file("sound.mp3"), log);
    task.speedLimit = 128 * 1024;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runTask(engine, task, log), (Codes{kEventFileSize, kEventTaskEnded}));
    // At most 128 KiB/s, 256 KiB cannot arrive in much less than two seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_TRUE(readFile(dir.file("sound.mp3")) == sampleBody(262144));
}

}  // namespace
}  // namespace rf::test
