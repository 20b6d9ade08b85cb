/*
 * Runs nginx as a child process with a config generated in a temporary folder, serving HTTPS with
 * HTTP/2 offered from its own root folder on a loopback port. The constructor makes the
 * certificates, writes the config, spawns nginx and polls until the port accepts connections.
 * Tests then put files under root() and fetch url(path). stopAndReadLog stops nginx so that every
 * request is flushed to its access log, then parses each logged line into connection serial,
 * protocol, status, Range and If-Range.
 */
#include "nginx_server.h"

#include "support/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

// Declared so posix_spawn passes the test's own environment to nginx.
extern char** environ;

namespace rf::test {
namespace {

std::string findNginx()
{
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin"}) {
        const std::string path = std::string(dir) + "/nginx";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True as soon as anything is listening on the loopback port.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

NginxServer::NginxServer()
{
    const std::string binary = findNginx();
    if (binary.empty())
        throw std::runtime_error("nginx is not installed (Debian package nginx-light)");
    const std::filesystem::path tls = m_work.path() / "tls";
    std::filesystem::create_directory(tls);
    m_certificates = makeTestCertificates(tls);
    if (!m_certificates.ok)
        throw std::runtime_error("openssl could not make the test certificates");
    m_root = m_work.path() / "www";
    std::filesystem::create_directory(m_root);
    m_port = closedPort();
    const std::string dir = m_work.path().string();
    const std::string conf = dir + "/nginx.conf";
    // daemon off keeps the master as the spawned child, so m_pid and waitpid refer to it. The temp
    // paths point into the work folder, so nginx needs no system directories. The log format's
    // field order is what stopAndReadLog parses.
    std::ofstream(conf)
        << "worker_processes 1;\ndaemon off;\nmaster_process on;\n"
        << "pid " << dir << "/nginx.pid;\nerror_log " << dir
        << "/error.log;\n"
        // Workers started by root would run as "nobody", who cannot read the
        // test's private folder.
        << (geteuid() == 0 ? "user root;\n" : "") << "events { worker_connections 64; }\nhttp {\n"
        << "  log_format byconnection '$connection $server_protocol $status \"$http_range\" \"$http_if_range\"';\n"
        << "  access_log " << dir << "/access.log byconnection;\n"
        << "  client_body_temp_path " << dir << ";\n  proxy_temp_path " << dir << ";\n"
        << "  fastcgi_temp_path " << dir << ";\n  uwsgi_temp_path " << dir << ";\n"
        << "  scgi_temp_path " << dir << ";\n"
        << "  server {\n    listen 127.0.0.1:" << m_port << " ssl http2;\n"
        << "    ssl_certificate " << m_certificates.certFile.string() << ";\n"
        << "    ssl_certificate_key " << m_certificates.keyFile.string() << ";\n"
        << "    root " << m_root.string() << ";\n  }\n}\n";
    const std::string errorLogArg = dir + "/error.log";
    // -e redirects nginx's early error log into the work folder, -p sets the prefix and -c the
    // config.
    char* argv[] = {const_cast<char*>(binary.c_str()),      const_cast<char*>("-e"),
                    const_cast<char*>(errorLogArg.c_str()), const_cast<char*>("-p"),
                    const_cast<char*>(dir.c_str()),         const_cast<char*>("-c"),
                    const_cast<char*>(conf.c_str()),        nullptr};
    if (posix_spawn(&m_pid, binary.c_str(), nullptr, nullptr, argv, environ) != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start nginx");
    }
    // Polls up to 1000 times, 10 ms apart (about 10 s); if the child exits first, its error log
    // goes into the exception.
    for (int i = 0; i < 1000 && !accepts(m_port); ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("nginx did not start: " + errorLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

NginxServer::~NginxServer()
{
    stop();
}

void NginxServer::stop()
{
    // A pid of 0 or below means nginx was never started or is already stopped, so the destructor
    // after stopAndReadLog does nothing.
    if (m_pid <= 0)
        return;
    // QUIT: the workers finish what they serve, writing every request to the log. A client
    // that holds its connections open gets a few seconds, then the server goes at once.
    kill(m_pid, SIGQUIT);
    // Allows up to 500 × 10 ms = 5 s for a graceful exit, then sends SIGTERM and waits without
    // limit.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::string NginxServer::url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<NginxLogLine> NginxServer::stopAndReadLog()
{
    // Stopping first ensures the workers have written every request to the log before it is read.
    stop();
    std::vector<NginxLogLine> lines;
    std::ifstream in(m_work.path() / "access.log");
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        NginxLogLine line;
        // Fields are read in log_format order; std::quoted strips the quotes, so a missing header
        // reads as "-".
        fields >> line.connection >> line.protocol >> line.status;
        auto quoted = [&fields] {
            std::string value;
            fields >> std::quoted(value);
            return value;
        };
        line.range = quoted();
        line.ifRange = quoted();
        lines.push_back(line);
    }
    return lines;
}

std::string NginxServer::errorLog() const
{
    std::ifstream in(m_work.path() / "error.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace rf::test
