// The engine against a server that misbehaves on purpose: each case states the codes, what
// is left in the folder and the bytes of the file.
#include "engine_test_support.h"
#include "support/fault_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace rf::test {
namespace {

// Large enough to be split over several connections.
constexpr size_t kSize = 3 << 20;
constexpr size_t kOtherSize = 5 << 19;

struct Version {
    std::string body;
    std::string etag;
    std::string lastModified;
};

const Version& version(const std::string& name)
{
    static const std::map<std::string, Version> versions = {
        {"plain", {sampleBody(kSize), "", ""}},
        {"plain-shorter", {sampleBody(kOtherSize), "", ""}},
        {"etag-a", {sampleBody(kSize), "\"a\"", ""}},
        {"etag-b", {sampleBody(kSize + 1).substr(0, kSize), "\"b\"", ""}},
        {"dated-a", {sampleBody(kSize), "", "Sun, 06 Nov 1994 08:49:37 GMT"}},
        {"dated-b", {sampleBody(kSize + 1).substr(0, kSize), "", "Mon, 07 Nov 1994 08:49:37 GMT"}},
    };
    return versions.at(name);
}

struct Behaviour {
    bool honourIfRange = true;  // a conditional range on another version gets the whole file
    bool rangesAs200 = false;   // advertises ranges, answers them with the whole file
    int64_t rangeShift = 0;     // Content-Range and bytes off by this much
};

// Answers one GET for v the way an HTTP server does, bent by b. A whole-file answer calls
// midway, when given, after its first 64 KiB.
void answer(FaultConnection& c, const FaultRequest& r, const Version& v, const Behaviour& b,
            const std::function<void()>& midway = {})
{
    std::vector<std::string> head = {"Accept-Ranges: bytes"};
    if (!v.etag.empty())
        head.push_back("ETag: " + v.etag);
    if (!v.lastModified.empty())
        head.push_back("Last-Modified: " + v.lastModified);
    const int64_t size = static_cast<int64_t>(v.body.size());
    const auto range = r.range();
    const std::string ifRange = r.header("if-range");
    const bool sameVersion = ifRange.empty() || !b.honourIfRange || ifRange == v.etag || ifRange == v.lastModified;
    if (!range || !sameVersion || b.rangesAs200) {
        head.push_back("Content-Length: " + std::to_string(size));
        const std::string_view body(v.body);
        const size_t split = midway ? std::min<size_t>(65536, body.size()) : 0;
        if (!c.send(faultHead("200 OK", head)) || !c.send(body.substr(0, split)))
            return;
        if (midway)
            midway();
        c.send(body.substr(split));
        return;
    }
    const int64_t first = std::min(range->first + b.rangeShift, size - 1);
    const int64_t last = std::min(range->second < 0 ? size - 1 : range->second + b.rangeShift, size - 1);
    head.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(size));
    head.push_back("Content-Length: " + std::to_string(last - first + 1));
    if (c.send(faultHead("206 Partial Content", head)))
        c.send(std::string_view(v.body).substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)));
}

struct ChangeCase {
    const char* name;
    const char* first;  // the version of the first answer
    const char* later;  // of every answer after it
    Behaviour behaviour;
    // Range requests are answered only once the first answer has ended, so the first
    // connection is gone when the change shows; otherwise the first answer waits after its
    // first bytes until a range answer has gone out, so it usually still runs then.
    bool rangesAfterFirst;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineVersions : public ::testing::TestWithParam<ChangeCase> { };

TEST_P(EngineVersions, NeverJoinsTwoVersions)
{
    const ChangeCase& c = GetParam();
    Milestone firstEnded;
    Milestone rangeAnswered;
    FaultHttpServer server([&](const FaultRequest& r, FaultConnection& conn) {
        if (r.index == 0) {
            std::function<void()> midway;
            if (!c.rangesAfterFirst)
                midway = [&] { rangeAnswered.waitFor(); };
            answer(conn, r, version(c.first), c.behaviour, midway);
            firstEnded.reach();
            return;
        }
        if (c.rangesAfterFirst && r.range())
            firstEnded.waitFor();
        answer(conn, r, version(c.later), c.behaviour);
        if (r.range())
            rangeAnswered.reach();
    });
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(server.url("/tone.mp3"), dir.file("tone.mp3"), log);
    task.connections = 5;

    EXPECT_EQ(runTask(engine, task, log), (Codes{kEventFileSize, kEventTaskEnded})) << log.messages();
    // Where the first connection had already finished its part when the change showed, the
    // download started over with a request for the whole file, and holds the later version
    // only; otherwise the first connection finished alone, in the first version.
    const std::vector<FaultRequest> requests = server.requests();
    const bool startedOver =
        std::any_of(requests.begin(), requests.end(), [](const FaultRequest& r) { return r.index > 0 && !r.range(); });
    if (c.rangesAfterFirst) {
        EXPECT_TRUE(startedOver);
    }
    const std::string& expected = version(startedOver ? c.later : c.first).body;
    EXPECT_EQ(log.valueOf(kEventTaskEnded), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"tone.mp3"});
    EXPECT_TRUE(readFile(dir.file("tone.mp3")) == expected);
    // Ranges were asked for, each on the condition of the first answer's version.
    const Version& first = version(c.first);
    const std::string validator = !first.etag.empty() ? first.etag : first.lastModified;
    int ranges = 0;
    for (const FaultRequest& r : requests) {
        if (!r.range())
            continue;
        ++ranges;
        EXPECT_EQ(r.header("if-range"), validator);
    }
    EXPECT_GT(ranges, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FaultServer, EngineVersions,
    ::testing::Values(ChangeCase{"SameSizeNewEtagHonoursIfRange", "etag-a", "etag-b", {}, false},
                      ChangeCase{"SameSizeNewEtagIgnoresIfRange", "etag-a", "etag-b", {.honourIfRange = false}, false},
                      ChangeCase{
                          "SameSizeNewDateIgnoresIfRange", "dated-a", "dated-b", {.honourIfRange = false}, false},
                      ChangeCase{"OtherSizeNoValidators", "plain", "plain-shorter", {}, false},
                      ChangeCase{"RangeAnsweredWith200", "plain", "plain", {.rangesAs200 = true}, false},
                      ChangeCase{"ContentRangeOffByOne", "plain", "plain", {.rangeShift = 1}, false},
                      ChangeCase{"OtherSizeAfterTheFirstEnded", "plain", "plain-shorter", {}, true},
                      ChangeCase{"NewEtagAfterTheFirstEnded", "etag-a", "etag-b", {.honourIfRange = false}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::function<void(const FaultRequest&, FaultConnection&, int ftpPort)> serve;
    const char* fileName;  // UTF-8; the download goes to the temporary folder + fileName
    int receiveTimeout;
    Codes codes;
    int requests;            // how many the server got
    const char* messageHas;  // in the failure message
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineFailures : public ::testing::TestWithParam<FailureCase> { };

TEST_P(EngineFailures, FailClearlyAndLeaveNothing)
{
    const FailureCase& c = GetParam();
    FaultHttpServer server([&](const FaultRequest& r, FaultConnection& conn) { c.serve(r, conn, 0); });
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(server.url("/tone.mp3"), dir.path().string() + "/" + c.fileName, log);
    task.receiveTimeout = c.receiveTimeout;

    EXPECT_EQ(runTask(engine, task, log), c.codes);
    EXPECT_TRUE(listDir(dir.path()).empty());
    EXPECT_EQ(static_cast<int>(server.requests().size()), c.requests);
    const std::string messages = log.messages();
    EXPECT_NE(messages.find(c.messageHas), std::string::npos) << messages;
    EXPECT_NE(messages.find(server.url("/tone.mp3")), std::string::npos) << messages;
}

std::string euros(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "€";
    return s;
}

const std::string kEuroName = euros(86) + ".mp3";  // 262 bytes on disk

INSTANTIATE_TEST_SUITE_P(
    FaultServer, EngineFailures,
    ::testing::Values(
        // A byte every 50 ms: never silent for a receive timeout, far below the floor.
        FailureCase{"Trickle",
                    [](const FaultRequest&, FaultConnection& conn, int) {
                        if (!conn.send(faultHead("200 OK", {"Content-Length: 300000"})))
                            return;
                        for (int i = 0; i < 300000 && conn.send("x") && conn.pause(50); ++i) { }
                    },
                    "tone.mp3",
                    300,
                    {kEventFileSize, kEventTransferFailed, kEventTaskEnded},
                    1,
                    "slower than 1024 bytes/s"},
        FailureCase{
            "RedirectToFtp",
            [](const FaultRequest&, FaultConnection& conn, int) {
                conn.send(faultHead("302 Found", {"Location: ftp://127.0.0.1:1/tone.mp3", "Content-Length: 0"}));
            },
            "tone.mp3",
            10000,
            {kEventTransferFailed, kEventTaskEnded},
            1,
            "ftp"},
        // Names are checked before anything is fetched.
        FailureCase{"NameTooLongOnDisk",
                    [](const FaultRequest&, FaultConnection&, int) {},
                    kEuroName.c_str(),
                    10000,
                    {kEventTransferFailed, kEventTaskEnded},
                    0,
                    "262 bytes"},
        FailureCase{"NoName",
                    [](const FaultRequest&, FaultConnection&, int) {},
                    "",
                    10000,
                    {kEventTransferFailed, kEventTaskEnded},
                    0,
                    "no file name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineNames, LongestNameFitsWithItsTemporaryName)
{
    FaultHttpServer server([](const FaultRequest& r, FaultConnection& conn) { answer(conn, r, version("plain"), {}); });
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    const std::string name = euros(83) + ".mp3";  // 253 bytes: the hidden name must give way
    EXPECT_EQ(runTask(engine, makeTask(server.url("/tone.mp3"), dir.file(name), log), log),
              (Codes{kEventFileSize, kEventTaskEnded}))
        << log.messages();
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{name});
    EXPECT_TRUE(readFile(dir.file(name)) == version("plain").body);
}

}  // namespace
}  // namespace rf::test
