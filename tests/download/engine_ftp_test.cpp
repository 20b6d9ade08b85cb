/*
 * Runs the engine against a real vsftpd process that each test starts on a loopback port.
 * FtpServer writes a configuration, spawns the binary, waits until the port accepts connections,
 * and terminates the process when it is destroyed. The cases check the transfer type chosen by
 * extension, a refused login, a missing file and byte-identical large files. Split jobs are judged
 * by counting the logins, REST commands and 421 refusals that vsftpd records in its protocol log,
 * read back through logLines.
 */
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
    // The port stays zero from the initializer, so bind lets the kernel pick a free loopback port.
    // getsockname reads that port back, and the socket is closed so vsftpd can bind it.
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

// Used only as a readiness probe: true once a TCP connect to the port succeeds.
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

// Returns the first executable vsftpd found in these folders, or an empty string, which makes the
// constructor throw.
std::string findVsftpd()
{
    for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) {
        const std::string path = std::string(dir) + "/vsftpd";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// vsftpd on 127.0.0.1, anonymous only, serving root read-only, with extra configuration
// lines and its commands and replies logged.
class FtpServer {
public:
    explicit FtpServer(const TempDir& work, const std::string& extra = {})
    {
        const std::string binary = findVsftpd();
        if (binary.empty())
            throw std::runtime_error("vsftpd is not installed (Debian package vsftpd)");
        m_port = freePort();
        m_log = (work.path() / "vsftpd.log").string();
        root = work.path() / "root";
        std::filesystem::create_directory(root);
        const std::string conf = (work.path() / "vsftpd.conf").string();
        // extra is appended after the fixed lines, so each extra setting must end with its own
        // newline, as every case's does. background=NO keeps the server in the spawned process, so
        // m_pid is the server that the destructor signals and reaps.
        std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                            << "listen_port=" << m_port << "\nbackground=NO\n"
                            << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\n"
                            << "anon_root=" << root.string() << "\nno_anon_password=YES\n"
                            << "run_as_launching_user=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
                            << "ascii_download_enable=YES\nseccomp_sandbox=NO\nisolate=NO\n"
                            << "isolate_network=NO\nxferlog_enable=YES\nxferlog_std_format=NO\n"
                            << "log_ftp_protocol=YES\nvsftpd_log_file=" << m_log << "\n"
                            << extra;
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(conf.c_str()), nullptr};
        if (posix_spawn(&m_pid, binary.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start vsftpd");
        // Polls for up to 1000 × 10 ms, about ten seconds. If the port never accepts, the
        // constructor returns anyway and the test fails on its first connection.
        for (int i = 0; i < 1000 && !accepts(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FtpServer()
    {
        // waitpid reaps the child after SIGTERM, so no server outlives its test or its working
        // folder.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string url(const std::string& name) const { return "ftp://127.0.0.1:" + std::to_string(m_port) + "/" + name; }
    // How many lines of the server's log hold text.
    int logLines(const std::string& text) const
    {
        // The log is reopened on each call, so it sees every line written so far; a log that does
        // not exist yet counts 0. Callers pass a leading quote so the match lands at the start of
        // a logged command or reply.
        std::ifstream in(m_log);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(text) != std::string::npos;
        return n;
    }
    // The anonymous root; tests write the files to serve here.
    std::filesystem::path root;

private:
    std::string m_log;
    int m_port = 0;
    pid_t m_pid = -1;
};

struct FtpCase {
    const char* name;
    int32_t transferType;
    const char* user;
    Codes codes;
    const char* arrives;  // null: nothing
    FailureKind failure = FailureKind::None;
};

class EngineFtp : public ::testing::TestWithParam<FtpCase> { };

TEST_P(EngineFtp, TransferTypeAndLogin)
{
    const FtpCase& c = GetParam();
    TempDir work;
    FtpServer ftp(work);
    const std::string crlf = "line one\r\nline two\r\n";
    // missing.mp3 is never created, so the server reports the file as absent. The other files hold
    // CRLF line ends, so a text-mode conversion shows in the bytes.
    if (std::string(c.name) != "missing.mp3")
        std::ofstream(ftp.root / c.name, std::ios::binary) << crlf;
    // The download goes to its own folder, so the emptiness check ignores vsftpd's configuration,
    // log and root.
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
    EXPECT_EQ(log.failure().kind, c.failure) << log.messages();
    if (c.arrives)
        EXPECT_EQ(readFile(target), c.arrives);
    else
        EXPECT_TRUE(listDir(work.path() / "out").empty());
}

// With type 3, notes.txt arrives with LF line ends while tone.mp3 keeps CRLF. notes.TXT with type
// 1 keeps CRLF. The configuration turns off local users, so the non-anonymous login must be
// reported as AccessDenied.
INSTANTIATE_TEST_SUITE_P(Vsftpd, EngineFtp,
                         ::testing::Values(
                             // By the extension list: .mp3 is binary, .txt goes as text (line ends converted).
                             FtpCase{"tone.mp3", 3, "anonymous", {3, 4}, "line one\r\nline two\r\n"},
                             FtpCase{"notes.txt", 3, "anonymous", {3, 4}, "line one\nline two\n"},
                             FtpCase{"notes.TXT", 1, "anonymous", {3, 4}, "line one\r\nline two\r\n"},
                             FtpCase{"tone.mp3", 3, "nobody-here", {9, 4}, nullptr, FailureKind::AccessDenied},
                             FtpCase{"missing.mp3", 3, "anonymous", {9, 4}, nullptr, FailureKind::RemoteFileMissing}));

TEST(EngineFtpLarge, BinaryFileArrivesByteIdentical)
{
    TempDir work;
    FtpServer ftp(work);
    const std::string& body = sampleBody(3000000);
    std::ofstream(ftp.root / "big.mp3", std::ios::binary) << body;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(ftp.url("big.mp3"), work.file("big.mp3"), log);
    // A 3000000-byte file moved in 65536-byte blocks, which needs many blocks and a short last
    // one. The size reported under code 3 must be the whole file.
    task.ftpBlockSize = 65536;
    ASSERT_TRUE(addTask(engine, task));
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.codes(), (Codes{3, 4}));
    EXPECT_EQ(log.valueOf(3), 3000000);
    EXPECT_TRUE(readFile(work.file("big.mp3")) == body);
}

struct SplitCase {
    const char* name;
    const char* limit;  // configuration that caps the sessions and their rate
    int connections;
    bool refusals;  // the server must have refused sessions ("421")
};

class EngineFtpSplit : public ::testing::TestWithParam<SplitCase> { };

TEST_P(EngineFtpSplit, SeveralSessionsWithinWhatTheServerAllows)
{
    const SplitCase& c = GetParam();
    TempDir work;
    FtpServer ftp(work, c.limit);
    // 6 MiB at 1000000 bytes/s per session. Even where max_per_ip or max_clients make the server
    // refuse sessions with 421, the file must still arrive whole.
    const std::string& body = sampleBody(6 << 20);
    std::ofstream(ftp.root / "big.mp3", std::ios::binary) << body;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(ftp.url("big.mp3"), work.file("big.mp3"), log);
    task.connections = c.connections;
    EXPECT_EQ(runTask(engine, task, log), (Codes{3, 4})) << log.messages();
    EXPECT_TRUE(readFile(work.file("big.mp3")) == body);
    // At least one REST shows that a session fetched a byte range beyond the start.
    EXPECT_GE(ftp.logLines("\"REST "), 1);  // byte ranges on extra sessions
    EXPECT_EQ(ftp.logLines("\"421 ") > 0, c.refusals);
}

// Each session held to a rate, as on a real link: there several sessions pay for their logins,
// by seconds, however slow a login is on a loaded or instrumented build.
INSTANTIATE_TEST_SUITE_P(Vsftpd, EngineFtpSplit,
                         ::testing::Values(SplitCase{"Unlimited", "anon_max_rate=1000000\n", 5, false},
                                           SplitCase{"TwoPerAddress", "anon_max_rate=1000000\nmax_per_ip=2\n", 5, true},
                                           SplitCase{"TwoClients", "anon_max_rate=1000000\nmax_clients=2\n", 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A login costs round trips and a process on the server; the sessions of one job log in once
// each, and a session that has finished its range takes no part of another's.
TEST(EngineFtpSessions, FiveConnectionsLogInAtMostFiveTimes)
{
    TempDir work;
    FtpServer ftp(work, "anon_max_rate=4000000\n");
    // 16 MiB at 4000000 bytes/s per session. The first session starts at offset 0 without REST,
    // and each further session sends exactly one. So REST lines equal logins minus one only if no
    // session takes a second range.
    const std::string& body = sampleBody(16 << 20);
    std::ofstream(ftp.root / "big.mp3", std::ios::binary) << body;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(ftp.url("big.mp3"), work.file("big.mp3"), log);
    task.connections = 5;
    EXPECT_EQ(runTask(engine, task, log), (Codes{3, 4})) << log.messages();
    EXPECT_TRUE(readFile(work.file("big.mp3")) == body);
    const int logins = ftp.logLines("\"230 ");
    EXPECT_GE(logins, 2) << "the file was not split";
    EXPECT_LE(logins, 5);
    EXPECT_EQ(ftp.logLines("\"REST "), logins - 1);
}

// Where one session is fast (here: loopback, no limit), a split would only add logins.
TEST(EngineFtpSessions, FastSessionIsNotSplit)
{
    TempDir work;
    FtpServer ftp(work);
    const std::string& body = sampleBody(16 << 20);
    std::ofstream(ftp.root / "big.mp3", std::ios::binary) << body;
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(ftp.url("big.mp3"), work.file("big.mp3"), log);
    task.connections = 5;
    EXPECT_EQ(runTask(engine, task, log), (Codes{3, 4})) << log.messages();
    EXPECT_TRUE(readFile(work.file("big.mp3")) == body);
    // Exactly one login: the whole file went over a single session despite five connections being
    // allowed.
    EXPECT_EQ(ftp.logLines("\"230 "), 1);
}

}  // namespace
}  // namespace rf::test
