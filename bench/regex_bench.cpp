// Throughput of the catalogue's three patterns over a generated 1 MiB page, as generated
// and as one line. Each timed run does what the catalogue does with a page: one search,
// then every group of every match read out. Columns:
//   matcher  RegexMatcher::search on the code-page-936 page (conversion to UTF-16 included)
//            and groupText of every group (conversion back included).
//   pcre2    raw PCRE2-16 JIT over the page already in UTF-16, the same compile options and
//            limits as the matcher, every group copied out as a std::u16string.
//   decode   the page's conversion to UTF-16 alone (part of the matcher column).
//   units    RegexMatcher::searchUnits over the page already in UTF-16 (the catalogue decodes
//            a page once, straight from UTF-8, for all its patterns) and the same read-out.
//   std      std::regex over the code-page-936 bytes, every group copied out.
// Neither matcher nor pcre2 pays for compiling the pattern in a timed run: pcre2 compiles
// once before timing, the matcher keeps compiled patterns per thread (the untimed warm-up
// run compiles). Times are process CPU time, the median of many runs; matcher and pcre2
// runs alternate so that load from other work on the machine falls on both alike.
// std::regex runs in a child process of this program, since it can overflow the stack on
// the page written as one line.
//
//   rf_regex_bench            the whole table
//   rf_regex_bench --std-regex <pattern> <one-line 0|1>   std::regex runs (the child)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

// CPU time of the whole process, children excluded.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double megabytesPerSecond(size_t bytes, double seconds)
{
    return bytes / (1024.0 * 1024.0) / seconds;
}

// Median CPU seconds per run of each job; the jobs take turns, at least 41 runs each and
// about 1.5 s in all.
std::vector<double> timeTogether(const std::vector<std::function<void()>>& jobs)
{
    for (const auto& job : jobs)
        job();  // warm-up: tables, caches, compiled patterns
    std::vector<std::vector<double>> times(jobs.size());
    double total = 0;
    while (times[0].size() < 41 || (total < 1.5 && times[0].size() < 2000)) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            const double start = cpuSeconds();
            jobs[j]();
            const double seconds = cpuSeconds() - start;
            times[j].push_back(seconds);
            total += seconds;
        }
    }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back(median(t));
    return medians;
}

// The matcher's search and read-out; the match count goes to `count`.
std::function<void()> matcherJob(const Pattern& pattern, const std::string& page, int* count)
{
    return [&pattern, &page, count] {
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
    };
}

// The same over the page's units, decoded beforehand.
std::function<void()> unitsJob(const Pattern& pattern, const std::shared_ptr<const std::u16string>& units, int* count)
{
    return [&pattern, units, count] {
        rf::RegexMatcher matcher;
        matcher.searchUnits(pattern.text, units);
        *count = matcher.matchCount();
        size_t sink = 0;
        for (int i = 1; i <= *count; ++i) {
            for (int g = 1; g <= pattern.groups; ++g)
                sink += matcher.groupText(i, g).size();
        }
        if (sink == 0 && *count > 0)
            std::abort();
    };
}

// Raw PCRE2-16 JIT, compiled as the matcher compiles the catalogue's patterns.
struct RawPcre2 {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_jit_stack* stack = nullptr;
    pcre2_match_context* context = nullptr;
    std::u16string subject;

    RawPcre2(const Pattern& pattern, const std::string& page) : subject(rf::ansiToUnits(page))
    {
        const std::u16string units = rf::ansiToUnits(pattern.text);
        pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(compileContext, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(units.data()), units.size(),
                             PCRE2_CASELESS | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                 PCRE2_MATCH_UNSET_BACKREF,
                             &error, &errorOffset, compileContext);
        pcre2_compile_context_free(compileContext);
        if (!code || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0)
            std::abort();
        data = pcre2_match_data_create_from_pattern(code, nullptr);
        stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, 50'000'000);
        pcre2_set_depth_limit(context, 100'000);
        pcre2_set_heap_limit(context, 256 * 1024);
        pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~RawPcre2()
    {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }

    int run()
    {
        int count = 0;
        PCRE2_SIZE offset = 0;
        size_t sink = 0;
        const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
        while (offset <= subject.size()) {
            const int rc = pcre2_jit_match(code, units, subject.size(), offset, 0, data, context);
            if (rc <= 0)
                break;
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
            ++count;
            for (int g = 1; g < rc; ++g) {
                if (ovector[2 * g] != PCRE2_UNSET)
                    sink += std::u16string(subject, ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]).size();
            }
            offset = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
        }
        if (sink == 0 && count > 0)
            std::abort();
        return count;
    }
};

// The child's side: std::regex runs, printed as "<MB/s> <matches>" for the median run.
int runStdRegex(int patternIndex, bool oneLine)
{
    alarm(600);
    const Pattern& pattern = kPatterns[patternIndex];
    const std::string page = generatePage(oneLine);
    const std::regex re(pattern.text, std::regex::ECMAScript | std::regex::icase);
    int count = 0;
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        count = 0;
        const double start = cpuSeconds();
        size_t sink = 0;
        for (std::sregex_iterator it(page.begin(), page.end(), re), end; it != end; ++it) {
            ++count;
            for (int g = 1; g <= pattern.groups; ++g)
                sink += (*it)[g].str().size();
        }
        times.push_back(cpuSeconds() - start);
        if (sink == 0 && count > 0)
            return 1;
    }
    std::printf("%.3f %d\n", megabytesPerSecond(page.size(), median(times)), count);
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

    std::printf("%-9s %-15s %7s | %9s %9s %9s %9s | %12s %12s %12s | %7s %8s %8s\n", "page", "pattern", "matches",
                "matcher", "pcre2", "decode", "units", "matcher MB/s", "pcre2 MB/s", "std MB/s", "vs std", "vs pcre2",
                "units vs");
    for (bool oneLine : {false, true}) {
        const std::string page = generatePage(oneLine);
        for (int p = 0; p < 3; ++p) {
            const Pattern& pattern = kPatterns[p];
            int matcherCount = 0;
            int rawCount = 0;
            int unitsCount = 0;
            const auto pageUnits = std::make_shared<const std::u16string>(rf::ansiToUnits(page));
            RawPcre2 raw(pattern, page);
            std::unique_ptr<char16_t[]> units(new char16_t[page.size()]);
            const std::vector<double> seconds = timeTogether({
                matcherJob(pattern, page, &matcherCount),
                [&] { rawCount = raw.run(); },
                [&] {
                    if (rf::ansiToUnitsInto(page, units.get()) == 0)
                        std::abort();
                },
                unitsJob(pattern, pageUnits, &unitsCount),
            });
            const double matcher = megabytesPerSecond(page.size(), seconds[0]);
            const double pcre2 = megabytesPerSecond(page.size(), seconds[1]);
            double standard = 0;
            int standardCount = 0;
            std::string failure;
            const bool standardOk = stdRegexInChild(p, oneLine, &standard, &standardCount, &failure);
            char standardCell[64];
            char versusStd[32];
            if (standardOk) {
                std::snprintf(standardCell, sizeof standardCell, "%12.1f", standard);
                std::snprintf(versusStd, sizeof versusStd, "%6.1fx", matcher / standard);
            } else {
                std::snprintf(standardCell, sizeof standardCell, "%12s", "-");
                std::snprintf(versusStd, sizeof versusStd, "%7s", "-");
            }
            std::printf(
                "%-9s %-15s %7d | %6.0f us %6.0f us %6.0f us %6.0f us | %12.1f %12.1f %s | %s %7.2fx %7.2fx%s%s\n",
                oneLine ? "one line" : "lines", pattern.name, matcherCount, seconds[0] * 1e6, seconds[1] * 1e6,
                seconds[2] * 1e6, seconds[3] * 1e6, matcher, pcre2, standardCell, versusStd, pcre2 / matcher,
                seconds[3] / seconds[1],
                rawCount != matcherCount || unitsCount != matcherCount ? "  (pcre2 or units count differs)" : "",
                standardOk ? (standardCount != matcherCount ? "  (std::regex count differs)" : "")
                           : ("  std::regex " + failure).c_str());
        }
    }
    std::printf(
        "page: %.2f MiB; times are CPU time per page (median); 'vs std' is how many times faster "
        "RegexMatcher is than std::regex, 'vs pcre2' how many times slower than raw PCRE2-16 JIT, 'units vs' the "
        "same for searchUnits\n",
        generatePage(false).size() / (1024.0 * 1024.0));
    return 0;
}
