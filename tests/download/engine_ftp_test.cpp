#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rf::test {
namespace {

int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string findVsftpd()
{
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) {
        const std::string path = std::string(dir) + "/vsftpd";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// vsftpd on 127.0.0.1, anonymous only, serving root read-only.
class FtpServer {
public:
    explicit FtpServer(const TempDir& work)
    {
        const std::string binary = findVsftpd();
        if (binary.empty())
            throw std::runtime_error("vsftpd is not installed (Debian package vsftpd)");
        m_port = freePort();
        root = work.path() / "root";
        std::filesystem::create_directory(root);
        const std::string conf = (work.path() / "vsftpd.conf").string();
        std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                            << "listen_port=" << m_port << "\nbackground=NO\n"
                            << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\n"
                            << "anon_root=" << root.string() << "\nno_anon_password=YES\n"
                            << "run_as_launching_user=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
                            << "ascii_download_enable=YES\nseccomp_sandbox=NO\nisolate=NO\n"
                            << "isolate_network=NO\nxferlog_enable=NO\n";
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(conf.c_str()), nullptr};
        if (posix_spawn(&m_pid, binary.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start vsftpd");
        for (int i = 0; i < 1000 && !accepts(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FtpServer()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string url(const std::string& name) const
    {
        return "ftp://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }
    std::filesystem::path root;

private:
    int m_port = 0;
    pid_t m_pid = -1;
};

struct FtpCase {
    const char* name;
    int32_t transferType;
    const char* user;
    Codes codes;
    const char* arrives;  // null: nothing
};

class EngineFtp : public ::testing::TestWithParam<FtpCase> {};

TEST_P(EngineFtp, TransferTypeAndLogin)
{
    const FtpCase& c = GetParam();
    TempDir work;
    FtpServer ftp(work);
    const std::string crlf = "line one\r\nline two\r\n";
    if (std::string(c.name) != "missing.mp3")
        std::ofstream(ftp.root / c.name, std::ios::binary) << crlf;
    std::filesystem::create_directory(work.path() / "out");
    const std::string target = (work.path() / "out" / "file").string();

    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(ftp.url(c.name), target, log);
    task.ftpTransferType = c.transferType;
    task.ftpUser = c.user;
    ASSERT_TRUE(addTask(engine, task));
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.codes(), c.codes);
    if (c.arrives)
        EXPECT_EQ(readFile(target), c.arrives);
    else
        EXPECT_TRUE(listDir(work.path() / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Vsftpd, EngineFtp,
    ::testing::Values(
        // By the extension list: .mp3 is binary, .txt goes as text (line ends converted).
        FtpCase{"tone.mp3", 3, "anonymous", {3, 4}, "line one\r\nline two\r\n"},
        FtpCase{"notes.txt", 3, "anonymous", {3, 4}, "line one\nline two\n"},
        FtpCase{"notes.TXT", 1, "anonymous", {3, 4}, "line one\r\nline two\r\n"},
        FtpCase{"tone.mp3", 3, "nobody-here", {9, 4}, nullptr},
        FtpCase{"missing.mp3", 3, "anonymous", {9, 4}, nullptr}));

TEST(EngineFtpLarge, BinaryFileArrivesByteIdentical)
{
    TempDir work;
    FtpServer ftp(work);
    const std::string& body = sampleBody(3000000);
    std::ofstream(ftp.root / "big.mp3", std::ios::binary) << body;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(ftp.url("big.mp3"), work.file("big.mp3"), log);
    task.ftpBlockSize = 65536;
    ASSERT_TRUE(addTask(engine, task));
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.codes(), (Codes{3, 4}));
    EXPECT_EQ(log.valueOf(3), 3000000);
    EXPECT_TRUE(readFile(work.file("big.mp3")) == body);
}

}  // namespace
}  // namespace rf::test
