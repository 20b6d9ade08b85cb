// ringfetch-demo-site: serves the demo catalogue and the maker's files on 127.0.0.1 until
// interrupted.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "demo_site.h"

namespace {

void usage()
{
    std::cerr << "usage: ringfetch-demo-site [--port N] [--version TEXT] [--update-address URL]\n"
                 "                           [--slow-ms N] [--fail-audio] [--trouble] [--survival] [--edges]\n"
                 "                           [--stall-ms N] [--long-category N] [--ask-a-day-at N] [--ringtones N]\n"
                 "  --port N      port on 127.0.0.1 (0, the default, picks a free one)\n";
}

// Accepts only a whole decimal string from 0 to 65535000. An empty string fails because end stays
// at text, "12x" fails because end stops at 'x', and "-1" fails the sign check. On failure *out is
// left untouched.
bool parseInt(const char* text, int* out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535 * 1000)
        return false;
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    rf::demo::DemoSiteOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A flag that needs a value but comes last skips its branch and ends in usage.
        const bool hasValue = i + 1 < argc;
        // parseInt stores the number before the range test, so "70000" lands in options.port,
        // fails the test and falls through to usage.
        if (arg == "--port" && hasValue && parseInt(argv[i + 1], &options.port) && options.port <= 65535) {
            ++i;
        } else if (arg == "--version" && hasValue) {
            options.version = argv[++i];
        } else if (arg == "--update-address" && hasValue) {
            options.updateAddress = argv[++i];
        } else if (arg == "--slow-ms" && hasValue && parseInt(argv[i + 1], &options.slowAudioMs)) {
            ++i;
        } else if (arg == "--fail-audio") {
            options.failAudio = true;
        } else if (arg == "--trouble") {
            options.trouble = true;
        } else if (arg == "--survival") {
            options.survival = true;
        } else if (arg == "--edges") {
            options.edges = true;
        } else if (arg == "--stall-ms" && hasValue && parseInt(argv[i + 1], &options.catalogueStallMs)) {
            ++i;
        } else if (arg == "--long-category" && hasValue && parseInt(argv[i + 1], &options.longCategorySounds)) {
            ++i;
        } else if (arg == "--ask-a-day-at" && hasValue && parseInt(argv[i + 1], &options.askADayAt)) {
            ++i;
        } else if (arg == "--ringtones" && hasValue && parseInt(argv[i + 1], &options.ringtoneSounds)) {
            ++i;
        } else {
            // An unknown flag, a missing value or a malformed number stops the program with status
            // 2 before anything listens.
            usage();
            return 2;
        }
    }

    // Blocked before the server's threads exist, so only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    rf::demo::DemoSite site(options);
    if (!site.start()) {
        std::cerr << "cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    // With port 0 this shows the port actually chosen; std::endl flushes, so a reader on a pipe
    // sees the line at once.
    std::cout << "listening on " << site.baseUrl() << std::endl;

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; the signal number goes unused, since both lead to
    // the same stop and exit status 0.
    sigwait(&signals, &received);
    site.stop();
    return 0;
}
