// rf-fetch: downloads addresses one after the other with the ringfetch engine.
//   rf-fetch [-c connections] [-b blockSize] [-l bytesPerSecond] [--cacert pem] -o dir url...
// Each file is saved as dir/<last path segment>. Exit status 1 when any download failed;
// SIGINT or SIGTERM stops the running download (its partial file goes) and exits 128+signal.
#include "download_engine.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: rf-fetch [-c connections] [-b blockSize] [-l bytesPerSecond] "
                         "[--cacert pem] -o dir url...\n");
    return 2;
}

std::string lastSegment(const std::string& url)
{
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("index.html") : name;
}

}  // namespace

int main(int argc, char** argv)
{
    rf::DownloadTask task;
    std::string dir;
    std::vector<std::string> urls;
    std::string caBundle;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-c" && hasValue)
            task.connections = std::atoi(argv[++i]);
        else if (arg == "-b" && hasValue)
            task.httpBlockSize = task.ftpBlockSize = std::atoi(argv[++i]);
        else if (arg == "-l" && hasValue)
            task.speedLimit = std::atoi(argv[++i]);
        else if (arg == "--cacert" && hasValue)
            caBundle = argv[++i];
        else if (arg == "-o" && hasValue)
            dir = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            urls.push_back(arg);
    }
    if (dir.empty() || urls.empty())
        return usage();

    // The signals go to one thread of ours only (the engine's threads inherit the mask), which
    // stops the engine the way the program does at exit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // our own: the work is done
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    rf::DownloadEngine engine;
    if (!caBundle.empty())
        rf::setCaBundle(engine, caBundle);
    std::atomic<int> caught{0};
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal != SIGUSR1) {
            caught = signal;
            rf::destroyEngine(engine);
        }
    });

    std::atomic<bool> failed{false};
    size_t next = 0;
    // Starts the next address that the engine takes; false when none is left.
    auto startNext = [&] {
        while (next < urls.size() && caught == 0) {
            const std::string& url = urls[next++];
            task.address = url;
            task.localPath = dir + "/" + lastSegment(url);
            if (rf::addTask(engine, task))
                return true;
            std::fprintf(stderr, "rf-fetch: cannot start %s\n", url.c_str());
            failed = true;
        }
        return false;
    };
    // The next task is handed over from the end of the last, on the engine's thread.
    task.notifyCallback = [&](int32_t code, int64_t, int64_t, int64_t, rf::DownloadTask*) {
        if (code == rf::kEventTransferFailed)
            failed = true;
        if (code == rf::kEventTaskEnded)
            startNext();
        return code == rf::kEventFileExists ? int32_t{rf::kGiveUp} : 0;
    };
    task.messageCallback = [](const std::string& text) { std::fprintf(stderr, "rf-fetch: %s\n", text.c_str()); };
    if (startNext())
        rf::waitForIdle(engine, std::nullopt);

    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    if (caught != 0)
        return 128 + caught;
    return failed ? 1 : 0;
}
