// Throughput of the catalogue's three patterns over a generated 1 MiB page, through
// RegexMatcher (conversion to UTF-16 and back included), raw PCRE2-16 JIT and std::regex.
// std::regex runs in a child process of this program, since it can overflow the stack on
// the page written as one line.
//
//   rf_regex_bench            the whole table
//   rf_regex_bench --std-regex <pattern> <one-line 0|1>   one std::regex run (the child)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "regex/regex_matcher.h"
#include "web/codepage.h"

namespace {

struct Pattern {
    const char* name;
    const char* text;
    int groups;
};

const Pattern kPatterns[] = {
    {"channels", "<li class=\"\"><a href=\"(.*?)\">.*?(.{1,60}?)</a>", 2},
    {"category names", "<span class=\"channel-name\">(.{1,60}?)</span>", 1},
    {"sounds", "title=\"(.*?)\" href=\".*?(.{1,60}?)\">", 2},
};

// A catalogue-like page in code page 936: channel list, category names and links, sound
// list, then a long footer of comments whose tooltips never complete a sound match.
std::string generatePage(bool oneLine)
{
    const char* words[] = {"\xC1\xE5\xC9\xF9", "\xD2\xF4\xC0\xD6", "\xB8\xE8\xC7\xFA", "\xCA\xD6\xBB\xFA",
                           "\xC1\xF7\xD0\xD0", "\xBE\xAD\xB5\xE4", "\xC8\xC8\xC3\xC5", "\xD0\xC2\xB8\xE8"};
    std::mt19937 random(2024);
    auto name = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += words[random() % 8];
        return out;
    };
    const size_t target = 1024 * 1024;
    std::string page = "<html><head><title>ring</title></head><body>\n<ul class=\"nav\">\n";
    int n = 0;
    while (page.size() < target / 5) {
        ++n;
        page += "<li class=\"\"><a href=\"/channel/" + std::to_string(n) + "\"><i class=\"icon\"></i>" +
                name(2 + n % 4) + "</a></li>\n";
    }
    page += "</ul>\n<div class=\"list\">\n";
    while (page.size() < 2 * target / 5) {
        ++n;
        page += "<div class=\"item\"><span class=\"channel-name\">" + name(1 + n % 5) +
                "</span>\n<a class=\"\" href=\"/list/" + std::to_string(n) + "\">more</a></div>\n";
    }
    page += "</div>\n<ul class=\"sounds\">\n";
    while (page.size() < 7 * target / 10) {
        ++n;
        page += "<li><a target=\"_blank\" title=\"" + name(2 + n % 6) + "\" href=\"/sound/" + std::to_string(n) +
                ".html\">" + name(2) + "</a> <em>" + std::to_string(n % 300) + "KB</em></li>\n";
    }
    page += "</ul>\n<div class=\"comments\">\n";
    int tip = 0;
    while (page.size() < target) {
        page += "<p>" + name(12) + " " + name(8) + ", " + name(10) + ".</p>";
        if (++tip % 200 == 0)
            page += "<span title=\"" + name(2) + "\">?</span>";
        page += "\n";
    }
    page += "</div></body></html>\n";
    if (oneLine)
        page.erase(std::remove(page.begin(), page.end(), '\n'), page.end());
    return page;
}

// CPU time of this thread: other work on a shared machine does not count.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// CPU seconds per run: the median of several runs, at least ~0.3 s in all.
double timeRuns(const std::function<void()>& run)
{
    std::vector<double> times;
    double total = 0;
    while (times.size() < 5 || (total < 0.3 && times.size() < 200)) {
        const double start = cpuSeconds();
        run();
        const double seconds = cpuSeconds() - start;
        times.push_back(seconds);
        total += seconds;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double megabytesPerSecond(size_t bytes, double seconds) { return bytes / (1024.0 * 1024.0) / seconds; }

double benchMatcher(const Pattern& pattern, const std::string& page, int* count)
{
    const double seconds = timeRuns([&] {
        rf::RegexMatcher matcher;
        matcher.search(pattern.text, page);
        *count = matcher.matchCount();
        size_t sink = 0;
        for (int i = 1; i <= *count; ++i) {
            for (int g = 1; g <= pattern.groups; ++g)
                sink += matcher.groupText(i, g).size();
        }
        if (sink == 0 && *count > 0)
            std::abort();
    });
    return megabytesPerSecond(page.size(), seconds);
}

double benchRawPcre2(const Pattern& pattern, const std::string& page, int* count)
{
    const std::u16string units = rf::ansiToUnits(pattern.text);
    const std::u16string subject = rf::ansiToUnits(page);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(units.data()), units.size(), PCRE2_CASELESS,
                                     &error, &errorOffset, nullptr);
    if (!code || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0)
        std::abort();
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack_assign(context, nullptr, stack);
    const double seconds = timeRuns([&] {
        *count = 0;
        PCRE2_SIZE offset = 0;
        size_t sink = 0;
        while (offset <= subject.size()) {
            const int rc = pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                           offset, 0, data, context);
            if (rc <= 0)
                break;
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            ++*count;
            for (int g = 1; g < rc; ++g)
                sink += ovector[2 * g + 1] - ovector[2 * g];
            offset = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
        }
        if (sink == 0 && *count > 0)
            std::abort();
    });
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return megabytesPerSecond(page.size(), seconds);
}

// The child's side: one std::regex run, printed as "<MB/s> <matches>".
int runStdRegex(int patternIndex, bool oneLine)
{
    alarm(600);
    const Pattern& pattern = kPatterns[patternIndex];
    const std::string page = generatePage(oneLine);
    const std::regex re(pattern.text, std::regex::ECMAScript | std::regex::icase);
    int count = 0;
    const double start = cpuSeconds();
    size_t sink = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), re), end; it != end; ++it) {
        ++count;
        for (int g = 1; g <= pattern.groups; ++g)
            sink += (*it)[g].str().size();
    }
    const double seconds = cpuSeconds() - start;
    std::printf("%.3f %d %zu\n", megabytesPerSecond(page.size(), seconds), count, sink);
    return 0;
}

// Runs one std::regex case in a child; false with a description when the child died.
bool stdRegexInChild(int patternIndex, bool oneLine, double* mbps, int* count, std::string* failure)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const std::string index = std::to_string(patternIndex);
        const char* args[] = {"rf_regex_bench", "--std-regex", index.c_str(), oneLine ? "1" : "0", nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        *failure = std::string("crashed: ") + (sig == SIGSEGV ? "stack overflow (SIGSEGV)" : strsignal(sig));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(output.c_str(), "%lf %d", mbps, count) != 2) {
        *failure = "failed";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--std-regex") == 0)
        return runStdRegex(std::atoi(argv[2]), std::atoi(argv[3]) != 0);

    std::printf("%-10s %-15s %8s | %12s %12s %12s | %9s %9s\n", "page", "pattern", "matches", "matcher MB/s",
                "pcre2 MB/s", "std MB/s", "vs std", "vs pcre2");
    for (bool oneLine : {false, true}) {
        const std::string page = generatePage(oneLine);
        for (int p = 0; p < 3; ++p) {
            const Pattern& pattern = kPatterns[p];
            int matcherCount = 0;
            int rawCount = 0;
            const double matcher = benchMatcher(pattern, page, &matcherCount);
            const double raw = benchRawPcre2(pattern, page, &rawCount);
            double standard = 0;
            int standardCount = 0;
            std::string failure;
            const bool standardOk = stdRegexInChild(p, oneLine, &standard, &standardCount, &failure);
            char standardCell[64];
            char versusStd[32];
            if (standardOk) {
                std::snprintf(standardCell, sizeof standardCell, "%12.2f", standard);
                std::snprintf(versusStd, sizeof versusStd, "%8.1fx", matcher / standard);
            } else {
                std::snprintf(standardCell, sizeof standardCell, "%12s", "-");
                std::snprintf(versusStd, sizeof versusStd, "%9s", "-");
            }
            std::printf("%-10s %-15s %8d | %12.1f %12.1f %s | %s %8.2fx%s%s\n",
                        oneLine ? "one line" : "lines", pattern.name, matcherCount, matcher, raw, standardCell,
                        versusStd, raw / matcher, rawCount != matcherCount ? "  (pcre2 count differs)" : "",
                        standardOk ? (standardCount != matcherCount ? "  (std::regex count differs)" : "")
                                   : ("  std::regex " + failure).c_str());
        }
    }
    std::printf("page: %.2f MiB; 'vs pcre2' is how many times slower RegexMatcher is than raw PCRE2-16 JIT\n",
                generatePage(false).size() / (1024.0 * 1024.0));
    return 0;
}
