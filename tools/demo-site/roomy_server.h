#pragma once
// Room for bursts in a cpp-httplib server on 127.0.0.1. A browser and a multi-connection
// download open a dozen connections within a millisecond; the library's listen backlog of five
// drops some of them on a busy machine (the client sees them only after its SYN is sent again,
// a second or more later) and its eight workers can all be held by idle keep-alive
// connections. The program and the tests need neither delay.
#include <httplib.h>
#include <sys/socket.h>

#include <memory>

namespace rf::demo {

class RoomyServer {
public:
    // Call before the server binds.
    explicit RoomyServer(httplib::Server& server) : m_socket(std::make_shared<int>(-1))
    {
        server.set_socket_options([socket = m_socket](socket_t fd) {
            // The address is ours alone: no port sharing with another process of this user.
            int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            *socket = fd;
        });
        server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    }
    // Call once the server is bound: listening again on the socket only widens its queue.
    void widen() const
    {
        if (*m_socket >= 0)
            ::listen(*m_socket, SOMAXCONN);
    }

private:
    static constexpr size_t kWorkers = 32;
    std::shared_ptr<int> m_socket;
};

}  // namespace rf::demo
