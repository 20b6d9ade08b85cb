/*
 * Wraps a cpp-httplib server that runs its listen loop on its own thread. start() installs a
 * recorder ahead of routing, binds a free loopback port and launches the loop; stop() waits until
 * the loop has really begun before stopping it, and the destructor calls stop().
 */
#include "local_http_server.h"

#include "roomy_server.h"

#include <algorithm>
#include <chrono>

namespace rf::test {

LocalHttpServer::LocalHttpServer() : m_server(std::make_unique<httplib::Server>()) { }

LocalHttpServer::LocalHttpServer(const std::string& certFile, const std::string& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), m_secure(true)
{ }

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

bool LocalHttpServer::start()
{
    if (!m_server->is_valid())
        return false;
    // Records the request before routing; returning Unhandled lets the registered handlers still
    // answer it.
    m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({request.method, request.target, request.headers, request.body});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that keeps its connection open would hold stop() for the default five seconds.
    m_server->set_keep_alive_timeout(1);
    const demo::RoomyServer room(*m_server);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    // bind_to_any_port reports failure as a port of zero or less; the server then never starts.
    if (m_port <= 0)
        return false;
    room.widen();
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        // Set when the loop returns, even on early failure, so stop() never spins forever.
        m_loopEnded = true;
    });
    return true;
}

void LocalHttpServer::stop()
{
    // Set first so handlers inside pause() give up at once.
    m_stopping = true;
    if (!m_thread.joinable())
        return;
    // A stop that came before the loop started would be lost.
    while (!m_server->is_running() && !m_loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server->stop();
    m_thread.join();
}

std::string LocalHttpServer::baseUrl() const
{
    return std::string(m_secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::vector<RecordedRequest> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LocalHttpServer::pause(int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    return !m_stopping;
}

}  // namespace rf::test
