/*
 * Shared helpers for the download engine tests. sampleBody gives deterministic bodies that are
 * cached per size, and every server route serves from that cache. EventLog collects the engine's
 * callbacks from any thread under one mutex and lets the test thread wait for the end event.
 * makeTask wires a task to a log, and the log must outlive the task because the callbacks hold a
 * pointer to it. A typical test builds a log and task, calls addTask, then waitForEnd, then
 * queries codes, messages or failure.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace rf::test {

// Server threads call this concurrently, hence the mutex; std::map nodes never move on insertion,
// so returned references stay valid for later callers.
const std::string& sampleBody(size_t size)
{
    static std::mutex mutex;
    static std::map<size_t, std::string> cache;
    std::lock_guard lock(mutex);
    std::string& body = cache[size];
    // A new map entry is empty, so a size mismatch means the body is not yet filled; size 0
    // matches at once and returns an empty string.
    if (body.size() != size) {
        body.resize(size);
        // Seeded with the size, so each size gets its own byte sequence.
        uint64_t x = 0x9e3779b97f4a7c15ull ^ size;
        for (size_t i = 0; i < size; ++i) {
            // A 64-bit linear congruential step with unsigned wraparound; the top 8 bits become
            // the byte, since the low bits of such a generator repeat with short periods.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            body[i] = static_cast<char>(x >> 56);
        }
    }
    return body;
}

std::vector<std::string> listDir(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator order is unspecified, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

NotifyCallback EventLog::callback()
{
    // Runs on whatever thread the engine notifies from, and records that thread id for the tests.
    return [this](int32_t code, int64_t item, int64_t value, int64_t extra, DownloadTask* task) {
        int32_t answer = 0;
        // Called before the lock is taken, so a handler that reads the log does not deadlock; its
        // answer goes back to the engine, and every other code gets 0.
        if (code == kEventFileExists)
            answer = onFileExists(task);
        std::lock_guard lock(m_mutex);
        m_events.push_back({code, item, value, extra, std::this_thread::get_id()});
        if (code == kEventTaskEnded)
            m_ended.notify_all();
        return answer;
    };
}

MessageCallback EventLog::messageCallback()
{
    return [this](const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_messages += text + "\n";
    };
}

FailureCallback EventLog::failureCallback()
{
    return [this](const DownloadFailure& failure) {
        std::lock_guard lock(m_mutex);
        // Only the most recent failure is kept.
        m_failure = failure;
    };
}

DownloadFailure EventLog::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

std::string EventLog::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

bool EventLog::waitForEnd(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate scans all events, so an end recorded before the wait returns at once; returns
    // false on timeout.
    return m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return std::any_of(m_events.begin(), m_events.end(), [](const Event& e) { return e.code == kEventTaskEnded; });
    });
}

bool EventLog::ended() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_events.begin(), m_events.end(), [](const Event& e) { return e.code == kEventTaskEnded; });
}

std::vector<int32_t> EventLog::codes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int32_t> codes;
    for (const Event& e : m_events)
        codes.push_back(e.code);
    return codes;
}

std::vector<EventLog::Event> EventLog::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

int64_t EventLog::valueOf(int32_t code) const
{
    std::lock_guard lock(m_mutex);
    // Searches from the newest event, so repeated codes yield their last value.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->code == code)
            return it->value;
    }
    return -1;
}

DownloadTask makeTask(const std::string& address, const std::string& localPath, EventLog& log)
{
    DownloadTask task;
    task.mode = 4096;
    task.address = address;
    task.localPath = localPath;
    task.connections = 5;
    task.connectTimeout = 5000;
    task.sendTimeout = 5000;
    task.receiveTimeout = 10000;
    task.httpBlockSize = 20000;
    // All three callbacks capture the log by pointer, so the log must live until the engine is
    // done with the task.
    task.notifyCallback = log.callback();
    task.messageCallback = log.messageCallback();
    task.failureCallback = log.failureCallback();
    return task;
}

std::unique_ptr<LocalHttpServer> startEngineServer(const std::string& certFile, const std::string& keyFile)
{
    // An empty certFile selects plain HTTP, and keyFile is then not used.
    auto server =
        certFile.empty() ? std::make_unique<LocalHttpServer>() : std::make_unique<LocalHttpServer>(certFile, keyFile);
    httplib::Server& s = server->server();
    // A raw pointer is used because the handlers are owned by the server, so they cannot outlive
    // it.
    const LocalHttpServer* self = server.get();
    auto sizeOf = [](const httplib::Request& req) { return std::stoul(req.matches[1].str()); };

    s.Get(R"(/ranged/(\d+)\.mp3)", [sizeOf](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Accept-Ranges", "bytes");
        res.set_content(sampleBody(sizeOf(req)), "audio/mpeg");  // the library cuts the range
    });
    s.Get(R"(/plain/(\d+)\.mp3)", [sizeOf](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;  // an explicit 200 keeps the library from answering ranges
        res.set_content(sampleBody(sizeOf(req)), "audio/mpeg");
    });
    s.Get(R"(/chunked/(\d+)\.mp3)", [sizeOf](const httplib::Request& req, httplib::Response& res) {
        // The provider runs after the handler returns, so it keeps a pointer into the cache rather
        // than a local copy.
        const std::string* body = &sampleBody(sizeOf(req));
        res.status = 200;
        res.set_chunked_content_provider("audio/mpeg", [body](size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            // Sends chunks of at most 100000 bytes; a 250000-byte body goes out as 100000, 100000
            // and 50000, then done.
            const size_t n = std::min<size_t>(100000, body->size() - offset);
            return sink.write(body->data() + offset, n);
        });
    });
    s.Get(R"(/redirect/(\d+)\.mp3)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect("/ranged/" + req.matches[1].str() + ".mp3");
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1].str());
        res.set_content("an error page that is no sound", "text/html");
    });
    s.Get(R"(/drop/(\d+)\.mp3)", [sizeOf](const httplib::Request& req, httplib::Response& res) {
        const std::string* body = &sampleBody(sizeOf(req));
        res.status = 200;
        // The full size is announced, but only the first half is written; for N=1000, 500 bytes go
        // at offset 0, and the call at offset 500 returns false.
        res.set_content_provider(body->size(), "audio/mpeg", [body](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= body->size() / 2)
                return false;  // the connection closes mid-body
            return sink.write(body->data() + offset, body->size() / 2 - offset);
        });
    });
    s.Get(R"(/stall/(\d+)\.mp3)", [self, sizeOf](const httplib::Request& req, httplib::Response& res) {
        const std::string* body = &sampleBody(sizeOf(req));
        res.status = 200;
        res.set_content_provider(body->size(), "audio/mpeg",
                                 [self, body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call writes 64 KiB; any later call waits in
                                     // pause(30000) and then ends the connection.
                                     if (offset == 0)
                                         return sink.write(body->data(), 65536);
                                     self->pause(30000);
                                     return false;
                                 });
    });
    s.Get(R"(/slow/(\d+)\.mp3)", [self, sizeOf](const httplib::Request& req, httplib::Response& res) {
        const std::string* body = &sampleBody(sizeOf(req));
        res.status = 200;
        res.set_content_provider(body->size(), "audio/mpeg",
                                 [self, body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Every write but the first waits in pause(20) and stops if
                                     // it returns false; a 40960-byte body takes ten 4096-byte
                                     // writes.
                                     if (offset > 0 && !self->pause(20))
                                         return false;
                                     const size_t n = std::min<size_t>(4096, body->size() - offset);
                                     return sink.write(body->data() + offset, n);
                                 });
    });
    s.Get("/referer", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;
        res.set_content(req.get_header_value("Referer"), "text/plain");
    });
    // The pattern matches an absolute address, as a client sends when it uses this server as a
    // proxy.
    s.Get(R"(http://proxied\.invalid/(\d+)\.mp3)", [sizeOf](const httplib::Request& req, httplib::Response& res) {
        res.status = 200;
        res.set_content(sampleBody(sizeOf(req)), "audio/mpeg");
    });
    if (!server->start())
        throw std::runtime_error("cannot start the test server");
    return server;
}

int rangeRequests(const LocalHttpServer& server)
{
    int n = 0;
    for (const RecordedRequest& request : server.requests())
        n += request.headers.count("Range") > 0;
    return n;
}

bool waitForData(DownloadEngine& engine, const EventLog& log, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms; on end or timeout it checks doneLength once more, so data that arrived
    // just before still counts.
    while (doneLength(engine) == 0) {
        if (log.ended() || std::chrono::steady_clock::now() > end)
            return doneLength(engine) > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Codes runTask(DownloadEngine& engine, const DownloadTask& task, EventLog& log)
{
    // EXPECT rather than ASSERT, so the codes are still returned for the caller to compare after a
    // failure.
    EXPECT_TRUE(addTask(engine, task));
    EXPECT_TRUE(log.waitForEnd());
    // Also waits up to 60 s for the engine to go idle, so a following task starts on an idle
    // engine.
    EXPECT_TRUE(waitForIdle(engine, 60000));
    return log.codes();
}

}  // namespace rf::test
