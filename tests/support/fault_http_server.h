#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rf::test {

// One request as the fault server read it.
struct FaultRequest {
    int index = 0;  // 0 for the first request the server got
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string header(const std::string& lowerName) const;
    // "Range: bytes=a-b" as {a, b}; b is -1 for "bytes=a-".
    std::optional<std::pair<int64_t, int64_t>> range() const;
};

// The socket of one request: the handler writes whatever bytes it likes, as slowly as it
// likes; the connection closes when the handler returns.
class FaultConnection {
public:
    FaultConnection(int fd, const std::atomic<bool>* stopping) : m_fd(fd), m_stopping(stopping) { }
    // False once the client has gone or the server stops.
    bool send(std::string_view bytes);
    // Waits ms unless the server stops first; false when it does.
    bool pause(int ms);

private:
    int m_fd;
    const std::atomic<bool>* m_stopping;
};

// An HTTP server on 127.0.0.1 (a free port) for misbehaving answers: each connection carries
// one request and runs its handler on a thread of its own, so several connections of one
// download are served at once. Stopping the server cuts every connection.
class FaultHttpServer {
public:
    using Handler = std::function<void(const FaultRequest&, FaultConnection&)>;

    explicit FaultHttpServer(Handler handler);
    ~FaultHttpServer();
    FaultHttpServer(const FaultHttpServer&) = delete;
    FaultHttpServer& operator=(const FaultHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const;
    std::vector<FaultRequest> requests() const;

private:
    void acceptLoop();
    void serve(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<FaultRequest> m_requests;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// "HTTP/1.1 <status>\r\n" + the header lines + "Connection: close\r\n\r\n".
std::string faultHead(const std::string& status, const std::vector<std::string>& headerLines);

// Something that happens once and may be waited for by other handlers.
class Milestone {
public:
    void reach();
    // False when it has not come within timeoutMs (a safety net, never a test's pacing).
    bool waitFor(int timeoutMs = 30000);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_reached = false;
};

}  // namespace rf::test
