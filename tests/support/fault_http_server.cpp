/*
 * A loopback HTTP server for tests that need misbehaving answers. The constructor binds a free
 * port and starts an accept thread; each accepted socket gets its own thread, which reads only the
 * request head, records it, and hands it with a FaultConnection to the test's handler. Every wait
 * polls in slices of kPollMs, so setting m_stopping ends all loops within that time. The mutex
 * guards the recorded requests, the open sockets and the thread list; the destructor relies on
 * that order: stop, join the acceptor, cut open sockets, join handlers.
 */
#include "fault_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace rf::test {
namespace {

// Longest any poll or sleep runs before m_stopping is checked again.
constexpr int kPollMs = 20;

std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    // A trailing CR is also dropped: " text/plain \r" becomes "text/plain"; a value of only blanks
    // becomes "".
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

std::string FaultRequest::header(const std::string& lowerName) const
{
    // Keys were lower-cased when parsed, so a mixed-case name never matches; a missing header
    // gives "".
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<std::pair<int64_t, int64_t>> FaultRequest::range() const
{
    const std::string value = header("range");
    // Prefix test: rfind at position 0 matches only when the value starts with "bytes=" (6
    // characters).
    if (value.rfind("bytes=", 0) != 0)
        return std::nullopt;
    const size_t dash = value.find('-', 6);
    if (dash == std::string::npos)
        return std::nullopt;
    const int64_t first = std::stoll(value.substr(6, dash - 6));
    const std::string rest = value.substr(dash + 1);
    // "bytes=100-199" gives {100, 199}; "bytes=100-" gives {100, -1}.
    return std::pair{first, rest.empty() ? int64_t{-1} : std::stoll(rest)};
}

bool FaultConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_stopping->load())
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        // A socket not yet writable is retried after the stop check rather than blocking.
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE;
        // partial writes are finished by the loop.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool FaultConnection::pause(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping->load())
            return false;
        // For ms of zero or less the loop never runs and only the stop flag decides the result.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kPollMs)));
    }
    return !m_stopping->load();
}

FaultHttpServer::FaultHttpServer(Handler handler) : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one and getsockname reads it back into address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot start the fault server");
    m_port = ntohs(address.sin_port);
    // Started last, once m_port is known.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FaultHttpServer::~FaultHttpServer()
{
    m_stopping = true;
    // After this join no thread can be added to m_threads, so they can be joined without the lock.
    m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        // Shutting the sockets down makes a handler's blocked send fail, so its thread can finish.
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_threads)
        t.join();
    ::close(m_listenFd);
}

std::string FaultHttpServer::url(const std::string& path) const
{
    // The path is appended as given, so it should start with "/".
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<FaultRequest> FaultHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FaultHttpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The fd and its thread are recorded under one lock, so the destructor sees every socket
        // it must cut.
        std::lock_guard lock(m_mutex);
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void FaultHttpServer::serve(int fd)
{
    std::string buffer;
    size_t headEnd = std::string::npos;
    // Reads until the blank line ending the head, a stop, or a closed peer; any body is left
    // unread.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos && !m_stopping) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    if (headEnd != std::string::npos) {
        FaultRequest request;
        const std::string head = buffer.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const size_t space = first.find(' ');
        request.method = first.substr(0, space);
        // "GET /a.wav HTTP/1.1" gives method "GET" and target "/a.wav".
        request.target = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const size_t colon = line.find(':');
            // Lines without a colon are skipped; a repeated name keeps its last value.
            if (colon != std::string::npos)
                request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        }
        {
            std::lock_guard lock(m_mutex);
            // Taken under the lock, so index equals the request's place in m_requests.
            request.index = static_cast<int>(m_requests.size());
            m_requests.push_back(request);
        }
        FaultConnection connection(fd, &m_stopping);
        // Runs outside the lock, so handlers of several connections proceed at once.
        m_handler(request, connection);
        ::shutdown(fd, SHUT_WR);
    }
    std::lock_guard lock(m_mutex);
    // The close stays under the lock, so the destructor never shuts down a descriptor already
    // closed and reused.
    std::erase(m_open, fd);
    ::close(fd);
}

std::string faultHead(const std::string& status, const std::vector<std::string>& headerLines)
{
    std::string head = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& line : headerLines)
        head += line + "\r\n";
    // No Content-Length is added, so the body's end is marked only by the connection closing.
    return head + "Connection: close\r\n\r\n";
}

void Milestone::reach()
{
    {
        std::lock_guard lock(m_mutex);
        m_reached = true;
    }
    // Waiters arriving after reach() see m_reached at once through the predicate.
    m_cv.notify_all();
}

bool Milestone::waitFor(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_reached; });
}

}  // namespace rf::test
