/*
 * A loopback HTTP server that serves one connection at a time on a single thread. The constructor
 * binds a free port and starts serve(), which accepts, lets handle() read the head and a
 * Content-Length body, records the request, sends the responder's bytes and closes. Stopping is
 * seen between connections through polls of kPollMs.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace rf::test {

namespace {

constexpr int kPollMs = 50;
// Bound on one wait for more request bytes, so a silent client ends its connection without being
// answered.
constexpr int kReadTimeoutMs = 30000;

std::size_t contentLength(const std::string& head)
{
    std::string lower(head);
    // Lower-cased so any spelling of the header name matches.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    // 17 is the length of "\r\ncontent-length:"; strtoul skips the blanks after the colon. A head
    // with no such header means a body of 0 bytes.
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

bool readMore(int fd, std::string& buffer)
{
    pollfd p{fd, POLLIN, 0};
    // False on timeout, error or a closed peer; the caller then drops the connection.
    if (poll(&p, 1, kReadTimeoutMs) <= 0)
        return false;
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

RawHttpServer::RawHttpServer(Responder responder) : m_responder(std::move(responder))
{
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 64) != 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Failure is not thrown: listening() turns false and no thread starts.
        if (m_listenFd >= 0)
            close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer()
{
    m_stopping = true;
    // The serve thread notices the flag between polls, but a connection inside handle() finishes
    // first.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        close(m_listenFd);
}

std::string RawHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RawRequest> RawHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawHttpServer::serve()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Handled inline, so a slow responder delays every later connection.
        handle(fd);
        close(fd);
    }
}

void RawHttpServer::handle(int fd)
{
    std::string buffer;
    std::size_t headEnd;
    // A connection that closes before a full head or body is neither recorded nor answered.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(fd, buffer))
            return;
    RawRequest request;
    // The head keeps its final CRLF CRLF, so the body starts at head.size().
    request.head = buffer.substr(0, headEnd + 4);
    const std::size_t length = contentLength(request.head);
    // With a 93-byte head, Content-Length 10 and 100 bytes read, 7 body bytes are present, so it
    // reads again.
    while (buffer.size() - request.head.size() < length)
        if (!readMore(fd, buffer))
            return;
    request.body = buffer.substr(request.head.size(), length);
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    // Called outside the lock, so the responder may call requests().
    const std::string response = m_responder(request);
    std::size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
    // Sends FIN so the client sees the end of the answer before close.
    shutdown(fd, SHUT_WR);
}

std::string rawResponse(const std::string& status, const std::vector<std::string>& headerLines, const std::string& body)
{
    std::string response = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& line : headerLines)
        response += line + "\r\n";
    // Content-Length comes from the body's size, so headerLines should not carry another.
    response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return response + body;
}

}  // namespace rf::test
