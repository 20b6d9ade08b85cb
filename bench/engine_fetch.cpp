// rf-fetch: downloads addresses one after the other with the ringfetch engine.
//   rf-fetch [-c connections] [-b blockSize] [-l bytesPerSecond] [--cacert pem] -o dir url...
// Each file is saved as dir/<last path segment>. Exit status 1 when any download failed.
#include "download_engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

    rf::DownloadEngine engine;
    if (!caBundle.empty())
        rf::setCaBundle(engine, caBundle);
    std::atomic<bool> failed{false};
    task.notifyCallback = [&failed](int32_t code, int64_t, int64_t, int64_t, rf::DownloadTask*) {
        if (code == rf::kEventTransferFailed)
            failed = true;
        return code == rf::kEventFileExists ? int32_t{rf::kGiveUp} : 0;
    };
    task.messageCallback = [](const std::string& text) { std::fprintf(stderr, "rf-fetch: %s\n", text.c_str()); };
    for (const std::string& url : urls) {
        task.address = url;
        task.localPath = dir + "/" + lastSegment(url);
        if (!rf::addTask(engine, task)) {
            std::fprintf(stderr, "rf-fetch: cannot start %s\n", url.c_str());
            failed = true;
            continue;
        }
        rf::waitForIdle(engine, std::nullopt);
    }
    return failed ? 1 : 0;
}
