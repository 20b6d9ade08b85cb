#pragma once
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rf::test {

struct RecordedRequest {
    std::string method;
    std::string target;
    httplib::Headers headers;
    std::string body;
};

// A cpp-httplib server (plain, or TLS with a certificate and key file) on a free port of
// 127.0.0.1 that records every request. Register handlers on server() before start().
class LocalHttpServer {
public:
    LocalHttpServer();
    LocalHttpServer(const std::string& certFile, const std::string& keyFile);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& server() { return *m_server; }
    bool start();
    void stop();
    int port() const { return m_port; }
    std::string baseUrl() const;  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::vector<RecordedRequest> requests() const;
    // For handlers that answer slowly: waits ms unless the server is stopping; false when it
    // is, so a stop never waits for a slow answer to run its course.
    bool pause(int ms) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_secure = false;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_loopEnded{false};
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::atomic<bool> m_stopping{false};
};

}  // namespace rf::test
