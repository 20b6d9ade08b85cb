// Why a task failed, as a kind: one row per kind the engine can end with, mostly against the
// fault server.
#include "engine_test_support.h"
#include "support/closed_port.h"
#include "support/fault_http_server.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <fstream>

namespace rf::test {
namespace {

// A port that greets every connection in plain text and closes it: no TLS server.
class PlainGreeter {
public:
    // Binds a loopback socket to port 0, so the kernel picks a free port, which getsockname then
    // reads back. The thread answers each connection with a plain HTTP 400 and closes it, so an
    // https client gets bytes that are not TLS.
    PlainGreeter()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 8) != 0)
            throw std::runtime_error("cannot listen");
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (true) {
                const int client = accept(m_fd, nullptr, nullptr);
                // accept fails once the destructor shuts the socket down, and that ends the
                // thread.
                if (client < 0)
                    return;
                const char greeting[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                (void)!send(client, greeting, sizeof greeting - 1, MSG_NOSIGNAL);
                close(client);
            }
        });
    }
    ~PlainGreeter()
    {
        // shutdown comes first so the blocked accept returns before the socket is closed and the
        // thread is joined.
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

std::string httpDateIn(int seconds)
{
    // An HTTP date in UTC, the given number of seconds from now; for example, 120 gives a time two
    // minutes ahead.
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// What a row sets up beyond the fault server: the address and target, and whatever must live
// until the task has ended.
struct Prepared {
    std::string address;
    std::string target;
    // Reset as soon as the task has run, so anything it holds, or any deleter it carries, ends
    // there.
    std::shared_ptr<void> keep;
};

struct Env {
    std::string faultUrl;  // the fault server's /tone.mp3
    const TempDir* dir;
};

struct KindCase {
    const char* name;
    FailureKind kind;
    std::function<void(const FaultRequest&, FaultConnection&)> serve;
    std::function<Prepared(const Env&)> setup;  // null: the fault server into dir/tone.mp3
    int receiveTimeout = 10000;
    int32_t httpStatus = 0;
    // Both bounds default to -1, so a row without them expects retryAfterSeconds to be exactly -1.
    int64_t retryAfterAtLeast = -1;
    int64_t retryAfterAtMost = -1;
};

// Lets googletest print a row by its name.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

void answerStatus(FaultConnection& conn, const std::string& status, const std::vector<std::string>& extra)
{
    // Content-Length 0 is always added, so the client sees an empty body after the status line and
    // the extra header lines.
    std::vector<std::string> head = extra;
    head.push_back("Content-Length: 0");
    conn.send(faultHead(status, head));
}

void answerBody(FaultConnection& conn, size_t size)
{
    // The body is sent only if the head went through.
    if (conn.send(faultHead("200 OK", {"Content-Length: " + std::to_string(size)})))
        conn.send(sampleBody(size));
}

Prepared intoFolder(const Env& env, const std::string& target)
{
    return {env.faultUrl, (env.dir->path() / target).string(), nullptr};
}

class EngineFailureKind : public ::testing::TestWithParam<KindCase> { };

TEST_P(EngineFailureKind, ReportsWhyBesideTheMessage)
{
    const KindCase& c = GetParam();
    FaultHttpServer server([&](const FaultRequest& r, FaultConnection& conn) {
        // Rows without a serve function get no answer from this handler.
        if (c.serve)
            c.serve(r, conn);
    });
    TempDir dir;
    const Env env{server.url("/tone.mp3"), &dir};
    Prepared setup = c.setup ? c.setup(env) : intoFolder(env, "tone.mp3");
    // Taken after setup, so a file the row put there on purpose, such as TargetExists' old file,
    // counts as expected at the final check.
    const std::vector<std::string> prepared = listDir(dir.path());
    DownloadEngine engine;
    EventLog log;
    DownloadTask task = makeTask(setup.address, setup.target, log);
    task.receiveTimeout = c.receiveTimeout;
    Codes codes = runTask(engine, task, log);
    setup.keep.reset();
    // A leading FileSize event and then a FileExists event are optional. Whatever remains must be
    // exactly the failure followed by the end.
    if (!codes.empty() && codes.front() == kEventFileSize)
        codes.erase(codes.begin());
    if (!codes.empty() && codes.front() == kEventFileExists)
        codes.erase(codes.begin());
    EXPECT_EQ(codes, (Codes{kEventTransferFailed, kEventTaskEnded}));

    const DownloadFailure failure = log.failure();
    EXPECT_EQ(failure.kind, c.kind) << log.messages();
    EXPECT_EQ(failure.httpStatus, c.httpStatus);
    EXPECT_GE(failure.retryAfterSeconds, c.retryAfterAtLeast);
    EXPECT_LE(failure.retryAfterSeconds, c.retryAfterAtMost);
    // The failure's message must be the only message the log received.
    EXPECT_EQ(failure.message + "\n", log.messages());
    for (const EventLog::Event& e : log.events()) {
        if (e.code == kEventTransferFailed) {
            // The kind also travels as the extra value of every transfer-failed event.
            EXPECT_EQ(e.extra, static_cast<int64_t>(c.kind));
        }
    }
    EXPECT_EQ(listDir(dir.path()), prepared) << "a partial file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(
    FaultServer, EngineFailureKind,
    ::testing::Values(
        KindCase{"NotFound", FailureKind::HttpStatus,
                 [](const FaultRequest&, FaultConnection& conn) { answerStatus(conn, "404 Not Found", {}); }, nullptr,
                 10000, 404},
        KindCase{"BusyWithRetryAfterSeconds", FailureKind::HttpStatus,
                 [](const FaultRequest&, FaultConnection& conn) {
                     answerStatus(conn, "503 Service Unavailable", {"Retry-After: 7"});
                 },
                 nullptr, 10000, 503, 7, 7},
        KindCase{"RateLimitedWithRetryAfterDate", FailureKind::HttpStatus,
                 [](const FaultRequest&, FaultConnection& conn) {
                     answerStatus(conn, "429 Too Many Requests", {"Retry-After: " + httpDateIn(120)});
                 },
                 nullptr, 10000, 429, 60, 121},
        KindCase{"Refused", FailureKind::ConnectionRefused, nullptr,
                 [](const Env& env) {
                     Prepared s = intoFolder(env, "tone.mp3");
                     s.address = "http://127.0.0.1:" + std::to_string(closedPort()) + "/tone.mp3";
                     return s;
                 }},
        KindCase{"DroppedMidBody", FailureKind::ConnectionLost,
                 [](const FaultRequest&, FaultConnection& conn) {
                     // Promises 1,000,000 bytes but sends only 100,000 before the handler returns.
                     if (conn.send(faultHead("200 OK", {"Content-Length: 1000000"})))
                         conn.send(sampleBody(100000));
                 },
                 nullptr},
        KindCase{"SilentAfterTheStart", FailureKind::TimedOut,
                 [](const FaultRequest&, FaultConnection& conn) {
                     // After 65,536 bytes the server goes silent for 30 s, far past this row's 700
                     // ms receive timeout.
                     if (conn.send(faultHead("200 OK", {"Content-Length: 1000000"})) && conn.send(sampleBody(65536)))
                         conn.pause(30000);
                 },
                 nullptr, 700},
        // A byte every 50 ms: never silent for a receive timeout, far below the floor.
        KindCase{"Trickle", FailureKind::TooSlow,
                 [](const FaultRequest&, FaultConnection& conn) {
                     if (!conn.send(faultHead("200 OK", {"Content-Length: 300000"})))
                         return;
                     // The loop stops once send or pause fails. At 300,000 bytes with 50 ms each,
                     // it could otherwise run for 15,000 s.
                     for (int i = 0; i < 300000 && conn.send("x") && conn.pause(50); ++i) { }
                 },
                 nullptr, 300},
        KindCase{"NoSuchHost", FailureKind::HostNotFound, nullptr,
                 [](const Env& env) {
                     Prepared s = intoFolder(env, "tone.mp3");
                     // .invalid is a reserved top-level domain, so the name cannot resolve.
                     s.address = "http://nowhere.invalid/tone.mp3";
                     return s;
                 }},
        KindCase{"UntrustedCertificate", FailureKind::Certificate, nullptr,
                 [](const Env& env) {
                     auto certificates = std::make_shared<TempDir>();
                     // The certificates live in their own temporary folder, and the server is
                     // started with them over TLS; the task is expected to end with the
                     // Certificate kind.
                     const TestCertificates made = makeTestCertificates(certificates->path());
                     if (!made.ok)
                         throw std::runtime_error("openssl could not make the test certificates");
                     auto server = startEngineServer(made.certFile.string(), made.keyFile.string());
                     Prepared s = intoFolder(env, "tone.mp3");
                     s.address = server->baseUrl() + "/ranged/5000.mp3";
                     // Keeps both the certificate folder and the server alive until the task has
                     // ended.
                     s.keep = std::make_shared<std::pair<std::shared_ptr<TempDir>, std::shared_ptr<LocalHttpServer>>>(
                         certificates, std::shared_ptr<LocalHttpServer>(std::move(server)));
                     return s;
                 }},
        KindCase{"NoTlsServer", FailureKind::Tls, nullptr,
                 [](const Env& env) {
                     auto greeter = std::make_shared<PlainGreeter>();
                     Prepared s = intoFolder(env, "tone.mp3");
                     s.address = "https://127.0.0.1:" + std::to_string(greeter->port()) + "/tone.mp3";
                     s.keep = greeter;
                     return s;
                 }},
        // A file-size limit makes writes fail the way a full disk does.
        KindCase{"DiskFull", FailureKind::DiskFull,
                 [](const FaultRequest&, FaultConnection& conn) { answerBody(conn, 4000000); },
                 [](const Env& env) {
                     // With SIGXFSZ ignored, a write past the limit fails with an error instead of
                     // ending the process.
                     std::signal(SIGXFSZ, SIG_IGN);
                     auto saved = std::make_shared<rlimit>();
                     getrlimit(RLIMIT_FSIZE, saved.get());
                     rlimit small = *saved;
                     // A 1 MiB limit against the 4,000,000-byte body.
                     small.rlim_cur = 1 << 20;
                     setrlimit(RLIMIT_FSIZE, &small);
                     Prepared s = intoFolder(env, "tone.mp3");
                     // A shared_ptr that owns null still runs its deleter, so the original limit
                     // comes back when keep is reset after the task.
                     s.keep = std::shared_ptr<void>(nullptr, [saved](void*) { setrlimit(RLIMIT_FSIZE, saved.get()); });
                     return s;
                 }},
        KindCase{"MissingFolder", FailureKind::FileSystem,
                 [](const FaultRequest&, FaultConnection& conn) { answerBody(conn, 5000); },
                 [](const Env& env) { return intoFolder(env, "missing/tone.mp3"); }},
        KindCase{"NameTooLong", FailureKind::NameRefused, nullptr,
                 [](const Env& env) { return intoFolder(env, std::string(300, 'n') + ".mp3"); }},
        KindCase{"TargetExists", FailureKind::FileExists, nullptr,
                 [](const Env& env) {
                     // The existing file must survive unchanged: the snapshot taken after setup
                     // includes it.
                     std::ofstream(env.dir->path() / "tone.mp3") << "old";
                     return intoFolder(env, "tone.mp3");
                 }},
        KindCase{"RedirectToFtp", FailureKind::BadRedirect,
                 [](const FaultRequest&, FaultConnection& conn) {
                     // A redirect to an ftp address ends the task with the BadRedirect kind.
                     answerStatus(conn, "302 Found", {"Location: ftp://127.0.0.1:1/tone.mp3"});
                 },
                 nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rf::test
