// rf_soak_bench SITE [ROWS] [INTERVAL]   the program against SITE (a demo site started with
//     --long-category ROWS or more): appends the pages of /channel/9700 until the list holds
//     ROWS sounds (default 500), downloads them at INTERVAL seconds (default 1) and prints the
//     proportional memory of the program and its browser processes ("pss_rows N MiB P private
//     MiB": P processes, and the memory they wrote that no other process shares) every 50 rows, each row's time in flight (its page load starting to its final status), and
//     at the end the growth from row 50 and the median time in flight of the first and the
//     last 50 rows.
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app_config.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "browser/html_view.h"
#include "main/application.h"
#include "main/program_window.h"
#include "pss.h"
#include "web/codepage.h"

using namespace rf;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double sinceMs(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Soak {
    MainWindow* w = nullptr;
    std::string site;
    int rows = 500;
    int interval = 1;
    Clock::time_point start = Clock::now();
    std::map<std::string, double> pageStarted;  // sound page address -> ms
    std::vector<double> inFlight;               // per ended row
    std::map<int, double> pssAtRow;             // rows ended -> MiB
    std::map<int, double> privateAtRow;         // rows ended -> MiB no other process shares
    int ended = 0;
    int lastCount = -1;
    Clock::time_point lastGrowth = Clock::now();
    QTimer poll;
};

bool finalStatus(const std::string& status)
{
    return !status.empty() && status != "等待下载" && status != "正在下载";
}

void measure(Soak& s, int rowsEnded)
{
    const double mib = rf::bench::treePssKb(::getpid()) / 1024.0;
    const double priv = rf::bench::treePrivateKb(::getpid()) / 1024.0;
    s.pssAtRow[rowsEnded] = mib;
    s.privateAtRow[rowsEnded] = priv;
    std::printf("pss_rows %d %.1f %d private %.1f\n", rowsEnded, mib, 1 + rf::bench::descendantCount(::getpid()), priv);
    std::fflush(stdout);
}

void report(Soak& s)
{
    const auto slice = [&s](size_t from, size_t to) {
        std::vector<double> part;
        for (size_t i = from; i < to && i < s.inFlight.size(); ++i)
            part.push_back(s.inFlight[i]);
        return part;
    };
    const size_t n = s.inFlight.size();
    const double first = median(slice(0, 50));
    const double last = median(slice(n >= 50 ? n - 50 : 0, n));
    std::printf("rows_ended %zu\n", n);
    std::printf("median_in_flight_first50_ms %.0f last50_ms %.0f ratio %.2f\n", first, last,
                first > 0 ? last / first : 0.0);
    if (s.pssAtRow.count(50) && !s.pssAtRow.empty()) {
        const double end = s.pssAtRow.rbegin()->second;
        std::printf("pss_growth_from_row50_mib %.1f (%.1f -> %.1f)\n", end - s.pssAtRow[50], s.pssAtRow[50], end);
        const double privateEnd = s.privateAtRow.rbegin()->second;
        std::printf("private_growth_from_row50_mib %.1f (%.1f -> %.1f)\n", privateEnd - s.privateAtRow[50],
                    s.privateAtRow[50], privateEnd);
    }
    std::fflush(stdout);
}

// Rows end in list order; only the rows from the last one seen onwards are read.
void watchBatch(Soak& s)
{
    MainWindow& w = *s.w;
    while (s.ended < w.soundList.rowCount() && finalStatus(ansiToUtf8(w.soundList.cell(s.ended, 3)))) {
        const std::string page = ansiToUtf8(w.soundList.cell(s.ended, 2));
        const auto started = s.pageStarted.find(page);
        const double flight = started != s.pageStarted.end() ? sinceMs(s.start) - started->second : 0;
        s.inFlight.push_back(flight);
        ++s.ended;
        std::printf("row %d in_flight_ms %.0f %s\n", s.ended, flight,
                    ansiToUtf8(w.soundList.cell(s.ended - 1, 3)).c_str());
        if (s.ended % 50 == 0)
            measure(s, s.ended);
    }
    if (w.startButton.isEnabled() && s.ended > 0) {
        s.poll.stop();
        if (s.ended % 50 != 0)
            measure(s, s.ended);
        report(s);
        w.close();
    }
}

void startBatch(Soak& s)
{
    MainWindow& w = *s.w;
    while (w.soundList.rowCount() > s.rows)
        w.soundList.deleteRow(w.soundList.rowCount() - 1);
    std::printf("rows_listed %d\n", w.soundList.rowCount());
    QObject::connect(static_cast<QWebEngineView*>(w.pageView), &QWebEngineView::loadStarted, &w,
                     [&s, &w] { s.pageStarted.emplace(w.pageView->url().toString().toStdString(), sinceMs(s.start)); });
    QObject::connect(static_cast<QWebEngineView*>(w.pageView), &QWebEngineView::urlChanged, &w,
                     [&s](const QUrl& url) { s.pageStarted.emplace(url.toString().toStdString(), sinceMs(s.start)); });
    w.intervalEdit.setText(std::to_string(s.interval));
    measure(s, 0);
    s.start = Clock::now();
    w.startButton.widget()->click();
    QObject::disconnect(&s.poll, nullptr, nullptr, nullptr);
    QObject::connect(&s.poll, &QTimer::timeout, &w, [&s] { watchBatch(s); });
    s.poll.start(5);
}

// Appends sound pages until the list is long enough or a page adds nothing for 20 s.
void fillList(Soak& s)
{
    MainWindow& w = *s.w;
    const int count = w.soundList.rowCount();
    if (count != s.lastCount) {
        s.lastCount = count;
        s.lastGrowth = Clock::now();
        if (count >= s.rows) {
            s.poll.stop();
            startBatch(s);
            return;
        }
        if (count > 0) {
            w.appendCheck.setChecked(true);
            w.nextSoundPageButton.widget()->click();
        }
        return;
    }
    if (sinceMs(s.lastGrowth) > 20000) {
        s.poll.stop();
        startBatch(s);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rf_soak_bench SITE [ROWS] [INTERVAL]\n");
        return 2;
    }
    Soak s;
    s.site = argv[1];
    s.rows = argc > 2 ? std::atoi(argv[2]) : 500;
    s.interval = argc > 3 ? std::atoi(argv[3]) : 1;
    setMessageBoxHandler([](const std::string&, const std::string&, MessageButtons) { return kAnswerOk; });
    const fs::path folder = fs::temp_directory_path() / ("rf_soak_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "save");
    RunOptions options;
    options.configure = [&](AppConfig& config) {
        config.siteBase = s.site;
        config.vendorBase = s.site;
        config.configDir = folder.string();
        config.settingsPath = (folder / "Data.ini").string();
        config.defaultSaveDir = utf8ToAnsi((folder / "LS").string() + "/");
        config.dataDir = (folder / "data").string();
    };
    options.afterShow = [&](ProgramWindow& program) {
        MainWindow& w = program.window();
        s.w = &w;
        w.saveDirEdit.setText(utf8ToAnsi((folder / "save").string() + "/"));
        w.customCategoryEdit.setText(utf8ToAnsi(s.site + "/channel/9700"));
        w.whenViewsReady([&s, &w] {
            w.fetchSoundsButton.widget()->click();
            QObject::connect(&s.poll, &QTimer::timeout, &w, [&s] { fillList(s); });
            s.poll.start(20);
        });
    };
    const int code = runApplication(argc, argv, options);
    fs::remove_all(folder);
    return code;
}
