// rf_batch_bench INTERVAL [ROWS] [busy|askaday]
//                                  the window against an in-process demo site: downloads ROWS
//                                  (default 20) sounds of one category at INTERVAL seconds and
//                                  prints, per row, page load -> download start and the row's
//                                  time in flight, then the batch's wall time against its bound:
//                                  the sum over rows of max(interval, time in flight) + 3 s.
//                                  "busy": a long category where every tenth sound answers 503
//                                  with Retry-After: 1 once; the bound adds the waits asked, and
//                                  the PSS of the program and its browser processes is printed
//                                  at the start and the end of the run. Then the same list is
//                                  started again: every row must settle as a duplicate from the
//                                  download record, with no sound page or audio request, within
//                                  5 s.
//                                  "askaday": a long category whose middle sound always answers
//                                  429 with Retry-After: 86400; that row must fail at once and
//                                  the rest keep the user's interval, so the bound takes the
//                                  user's interval for every row and no wait for that one.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <string>

#include "app/app_config.h"
#include "app/check_control.h"
#include "app/edit_control.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "batch/batch.h"
#include "main/program_window.h"
#include "browser/html_view.h"
#include "catalogue/sound_list.h"
#include "demo_site.h"
#include "download/download_engine.h"
#include "web/codepage.h"

using namespace rf;
namespace fs = std::filesystem;

namespace {

// The proportional set size (KiB) of this process and every process below it (the browser's).
long long pssTreeKiB()
{
    std::map<int, int> parentOf;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            parentOf[std::stoi(name)] = parent;
    }
    std::set<int> tree{int(::getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf)
            if (tree.count(parent) && tree.insert(pid).second)
                grew = true;
    }
    long long total = 0;
    for (int pid : tree) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        long long value = 0;
        std::string unit;
        while (rollup >> key) {
            if (key == "Pss:") {
                rollup >> value >> unit;
                total += value;
                break;
            }
            std::getline(rollup, unit);
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rf_batch_bench INTERVAL [ROWS] [busy|askaday]\n");
        return 2;
    }
    const int interval = std::atoi(argv[1]);
    const int rows = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string mode = argc > 3 ? argv[3] : "";
    const bool busy = mode == "busy";
    const bool askADay = mode == "askaday";
    const bool longCategory = busy || askADay;
    // The middle row: rows after it show whether its refused wait slowed the run.
    const int askADayRow = rows / 2;
    // The session, the download record and the options stay in the run's own folder: a run
    // neither continues an earlier one nor is a duplicate of it.
    const fs::path folder = fs::temp_directory_path() / ("rf_batch_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "save");
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    demo::DemoSiteOptions siteOptions;
    if (longCategory)
        siteOptions.longCategorySounds = rows;
    if (busy)
        siteOptions.busyEvery = 10;
    if (askADay)
        siteOptions.askADayAt = askADayRow + 1;
    demo::DemoSite site(siteOptions);
    if (!site.start())
        return 1;
    AppConfig& config = appConfig();
    config.siteBase = site.baseUrl();
    config.vendorBase = site.baseUrl();
    config.configDir = folder.string();
    config.settingsPath = (folder / "Data.ini").string();
    config.defaultSaveDir = utf8ToAnsi((folder / "LS").string() + "/");
    config.dataDir = (folder / "data").string();
    setMessageBoxHandler([](const std::string&, const std::string&, MessageButtons) { return int(kAnswerOk); });
    auto program = std::make_unique<ProgramWindow>();
    onWindowCreated(*program);
    MainWindow& w = program->window();
    w.show();

    // The first category has 25 sounds, 10 to a page: append pages until there are enough.
    w.saveDirEdit.setText(utf8ToAnsi((folder / "save").string() + "/"));
    w.customCategoryEdit.setText(utf8ToAnsi(site.baseUrl() + (longCategory ? "/channel/9700" : "/channel/1")));
    // List pages are fetched off the window's thread and arrive through the event loop.
    const auto waitForSounds = [&program] {
        while (program->catalogue().soundFetch.pending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    onFetchSoundsClicked(program->catalogue());
    waitForSounds();
    w.appendCheck.setChecked(true);
    while (w.soundList.rowCount() < rows) {
        const int before = w.soundList.rowCount();
        onNextSoundPageClicked(program->catalogue());
        waitForSounds();
        if (w.soundList.rowCount() == before)
            break;
    }
    while (w.soundList.rowCount() > rows)
        w.soundList.deleteRow(w.soundList.rowCount() - 1);
    program->batch().currentRow = 0;
    if (w.soundList.rowCount() < rows) {
        std::fprintf(stderr, "only %d rows\n", w.soundList.rowCount());
        return 1;
    }

    QElapsedTimer clock;
    std::map<std::string, qint64> pageLoaded;     // sound page address -> ms
    std::map<std::string, qint64> downloadStart;  // audio path -> ms (the engine's request)
    std::map<int, qint64> rowEnded;               // row -> ms its final status appeared
    std::map<int, std::string> audioOfPage;
    std::map<int, qint64> intervalAtRow;  // row -> the interval in force when it started (ms)
    for (int row = 0; row < rows; ++row) {
        const std::string page = ansiToUtf8(w.soundList.cell(row, 2));
        const int id = std::stoi(page.substr(page.rfind('/') + 1));
        audioOfPage[row] = site.audioPath(id);
    }
    QObject::connect(w.pageView, &QWebEngineView::urlChanged,
                     [&](const QUrl& url) { pageLoaded.emplace(url.toString().toStdString(), clock.elapsed()); });
    size_t seen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The hidden views fetch no media, so every audio request is the engine's.
        const auto log = site.requestLog();
        for (; seen < log.size(); ++seen) {
            if (log[seen].rfind("/audio/", 0) == 0)
                downloadStart.emplace(log[seen], clock.elapsed());
        }
        for (int row = 0; row < w.soundList.rowCount(); ++row) {
            const std::string status = ansiToUtf8(w.soundList.cell(row, 3));
            if (status != "等待下载" && status != "正在下载" && status != "等待重试")
                rowEnded.emplace(row, clock.elapsed());
            // A busy answer lengthens the interval for the rest of the run.
            if (status != "等待下载" || row == program->batch().currentRow)
                intervalAtRow.emplace(row, program->batch().intervalMs);
        }
    });
    poll.start(2);

    w.intervalEdit.setText(std::to_string(interval));
    if (busy)
        std::printf("pss_start_kib %lld\n", pssTreeKiB());
    clock.start();
    w.startButton.widget()->click();
    while (!w.startButton.isEnabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 endOfList = clock.elapsed();
    std::printf("pss_end_kib %lld\n", pssTreeKiB());
    // The list ends once its last row has ended; let the engine settle.
    while (!waitForIdle(*program->state().downloadEngine, 0))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    poll.stop();
    qint64 lastDone = 0;
    for (const auto& entry : downloadStart)
        lastDone = std::max(lastDone, entry.second);

    int downloaded = 0;
    double latencySum = 0;
    qint64 latencyMax = 0;
    qint64 boundMs = 3000;
    // Only the waits the batch honours (5 minutes at most) take time; a longer one fails its
    // row at once.
    qint64 askedMs = 0;
    qint64 honouredMs = 0;
    for (const demo::DemoSite::RetryAsked& ask : site.retriesAsked()) {
        const qint64 waitMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(ask.notBefore - ask.answered).count();
        askedMs += waitMs;
        if (waitMs <= 5 * 60 * 1000)
            honouredMs += waitMs;
    }
    boundMs += honouredMs;
    qint64 highestIntervalMs = 0;
    for (const auto& entry : intervalAtRow)
        highestIntervalMs = std::max(highestIntervalMs, entry.second);
    for (int row = 0; row < rows; ++row) {
        const std::string page = ansiToUtf8(w.soundList.cell(row, 2));
        const auto loaded = pageLoaded.find(page);
        const auto started = downloadStart.find(audioOfPage[row]);
        const std::string status = ansiToUtf8(w.soundList.cell(row, 3));
        const qint64 inFlight = loaded != pageLoaded.end() && rowEnded.count(row) ? rowEnded[row] - loaded->second : 0;
        // A refused wait must not slow the run: the bound keeps the user's interval.
        const qint64 rowInterval = !askADay && intervalAtRow.count(row) ? intervalAtRow[row] : qint64(interval) * 1000;
        boundMs += std::max<qint64>(rowInterval, inFlight);
        if (loaded != pageLoaded.end() && started != downloadStart.end()) {
            const qint64 latency = started->second - loaded->second;
            std::printf("row %2d load_to_download_ms %lld in_flight_ms %lld  %s\n", row, (long long)latency,
                        (long long)inFlight, status.c_str());
            ++downloaded;
            latencySum += latency;
            latencyMax = std::max(latencyMax, latency);
        } else {
            std::printf("row %2d not downloaded  %s\n", row, status.c_str());
        }
    }
    int saved = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "save"))
        saved += entry.path().extension() == ".mp3";
    std::printf("interval_s %d rows %d downloaded %d files %d\n", interval, rows, downloaded, saved);
    if (downloaded)
        std::printf("load_to_download_ms mean %.0f max %lld\n", latencySum / downloaded, (long long)latencyMax);
    if (longCategory) {
        std::printf("retry_after_asked %zu waits_asked_ms %lld waits_in_bound_ms %lld\n", site.retriesAsked().size(),
                    (long long)askedMs, (long long)honouredMs);
        std::printf("interval_ms at the first row %lld, at the last %lld, highest %lld\n", (long long)intervalAtRow[0],
                    (long long)intervalAtRow[rows - 1], (long long)highestIntervalMs);
    }
    if (askADay) {
        const std::string& askedAudio = audioOfPage[askADayRow];
        const auto log = site.requestLog();
        const long audioRequests = std::count(log.begin(), log.end(), askedAudio);
        int failed = 0;
        for (int row = 0; row < rows; ++row)
            failed += ansiToUtf8(w.soundList.cell(row, 3)) == "下载失败";
        std::printf("ask_a_day_row %d status %s audio_requests %ld failed_rows %d reason %s\n", askADayRow,
                    ansiToUtf8(w.soundList.cell(askADayRow, 3)).c_str(), audioRequests, failed,
                    ansiToUtf8(w.soundList.cell(askADayRow, 4)).c_str());
    }
    std::printf("end_of_list_ms %lld bound_ms %lld (%s)\n", (long long)endOfList, (long long)boundMs,
                endOfList <= boundMs ? "within" : "OVER");
    std::printf("last_download_start_ms %lld\n", (long long)lastDone);

    if (busy) {
        // The same list again: every sound is in the record and in the folder, so no row may
        // load its page or fetch its file, and none waits an interval.
        site.clearRequestLog();
        QElapsedTimer again;
        again.start();
        w.startButton.widget()->click();
        while (!w.startButton.isEnabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 againMs = again.elapsed();
        int duplicates = 0;
        for (int row = 0; row < rows; ++row)
            duplicates += ansiToUtf8(w.soundList.cell(row, 3)) == "文件重复";
        int pageRequests = 0;
        int audioRequests = 0;
        for (const std::string& target : site.requestLog()) {
            pageRequests += target.rfind("/sound/", 0) == 0;
            audioRequests += target.rfind("/audio/", 0) == 0;
        }
        constexpr qint64 kAgainGoalMs = 5000;
        std::printf("second_run rows %d duplicate %d sound_page_requests %d audio_requests %d\n", rows, duplicates,
                    pageRequests, audioRequests);
        std::printf("second_run_ms %lld goal_ms %lld (%s)\n", (long long)againMs, (long long)kAgainGoalMs,
                    againMs <= kAgainGoalMs && duplicates == rows && pageRequests + audioRequests == 0 ? "within"
                                                                                                       : "OVER");
    }
    program.reset();
    setMessageBoxHandler({});
    fs::remove_all(folder);
    return 0;
}
