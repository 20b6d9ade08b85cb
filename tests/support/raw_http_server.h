#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rf::test {

struct RawRequest {
    std::string head;  // request line and header lines, up to and including the blank line
    std::string body;
};

// An HTTP server on a free port of 127.0.0.1 that keeps each request's bytes as they arrived and
// answers with the exact bytes the responder returns, then closes the connection. Connections
// are served one after another.
class RawHttpServer {
public:
    using Responder = std::function<std::string(const RawRequest&)>;

    explicit RawHttpServer(Responder responder);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool listening() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    std::string baseUrl() const;
    std::vector<RawRequest> requests() const;

private:
    void serve();
    void handle(int fd);

    Responder m_responder;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<RawRequest> m_requests;
    std::thread m_thread;
};

// "HTTP/1.1 <status>" with the given header lines, Content-Length, "Connection: close" and body.
std::string rawResponse(const std::string& status, const std::vector<std::string>& headerLines,
                        const std::string& body);

}  // namespace rf::test
