#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace rf::test {

// One request as nginx logged it.
struct NginxLogLine {
    long connection = 0;   // nginx's serial number of the TCP connection
    std::string protocol;  // "HTTP/2.0", "HTTP/1.1"
    int status = 0;
    std::string range;    // the Range header, "-" when none
    std::string ifRange;  // the If-Range header, "-" when none
};

// nginx on a free port of 127.0.0.1 serving HTTPS (with HTTP/2 offered) from its own folder,
// under a certificate made for the test; each request goes to a log with its connection.
class NginxServer {
public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return m_pid > 0; }
    std::string url(const std::string& path) const;
    const std::filesystem::path& root() const { return m_root; }
    const std::filesystem::path& caFile() const { return m_certificates.caFile; }
    // Stops the server (so every request it served is logged) and reads its log.
    std::vector<NginxLogLine> stopAndReadLog();
    std::string errorLog() const;

private:
    void stop();

    TempDir m_work;
    TestCertificates m_certificates;
    std::filesystem::path m_root;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace rf::test
