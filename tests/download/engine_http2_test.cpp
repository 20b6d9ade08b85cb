// The engine against nginx over HTTPS, where the server offers HTTP/2: a split job must not
// become streams of one connection.
#include "engine_test_support.h"
#include "nginx_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace rf::test {
namespace {

struct Http2Case {
    const char* name;
    int connections;
    size_t minTcpConnections;
    size_t maxTcpConnections;  // 0: no bound
};

class EngineHttp2 : public ::testing::TestWithParam<Http2Case> { };

TEST_P(EngineHttp2, OneTcpConnectionPerPart)
{
    const Http2Case& c = GetParam();
    NginxServer nginx;
    const std::string& body = sampleBody(16 << 20);
    std::ofstream(nginx.root() / "tone.mp3", std::ios::binary) << body;
    TempDir dir;
    {
        DownloadEngine engine;
        setCaBundle(engine, nginx.caFile().string());
        EventLog log;
        DownloadTask task = makeTask(nginx.url("/tone.mp3"), dir.file("tone.mp3"), log);
        task.connections = c.connections;
        EXPECT_EQ(runTask(engine, task, log), (Codes{kEventFileSize, kEventTaskEnded})) << log.messages();
    }  // the engine lets its connections go, so the server can end at once
    EXPECT_TRUE(readFile(dir.file("tone.mp3")) == body);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"tone.mp3"});

    const std::vector<NginxLogLine> lines = nginx.stopAndReadLog();
    std::set<long> connections;
    int ranges = 0;
    for (const NginxLogLine& line : lines) {
        connections.insert(line.connection);
        if (line.range != "-") {
            ++ranges;
            EXPECT_NE(line.ifRange, "-") << "a range request without If-Range";
        }
    }
    EXPECT_GE(connections.size(), c.minTcpConnections) << lines.size() << " requests";
    if (c.maxTcpConnections > 0) {
        EXPECT_LE(connections.size(), c.maxTcpConnections) << lines.size() << " requests";
    }
    EXPECT_GE(ranges, c.connections - 1);
    // The whole-file request went over HTTP/2, as the server offered.
    const auto whole = std::find_if(lines.begin(), lines.end(), [](const NginxLogLine& l) { return l.range == "-"; });
    ASSERT_NE(whole, lines.end()) << nginx.errorLog();
    EXPECT_EQ(whole->protocol, "HTTP/2.0");
}

// A part cut short closes its connection (and the first answer's HTTP/2 connection carries no
// ranges), so a later part may open another: five at a time, more in all.
INSTANTIATE_TEST_SUITE_P(Nginx, EngineHttp2,
                         ::testing::Values(Http2Case{"OneConnection", 1, 1, 1}, Http2Case{"FiveConnections", 5, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rf::test
