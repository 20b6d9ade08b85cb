// rf_batch_bench INTERVAL [ROWS] [busy]
//                                  the window against an in-process demo site: downloads ROWS
//                                  (default 20) sounds of one category at INTERVAL seconds and
//                                  prints, per row, page load -> download start and the row's
//                                  time in flight, then the batch's wall time against its bound:
//                                  the sum over rows of max(interval, time in flight) + 3 s.
//                                  "busy": a long category where every tenth sound answers 503
//                                  with Retry-After: 1 once; the bound adds the waits asked, and
//                                  the PSS of the program and its browser processes is printed
//                                  at the start and the end of the run.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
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
        std::fprintf(stderr, "usage: rf_batch_bench INTERVAL [ROWS]\n");
        return 2;
    }
    const int interval = std::atoi(argv[1]);
    const int rows = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool busy = argc > 3 && std::string(argv[3]) == "busy";
    // The session, the download record and the options stay in the run's own folder: a run
    // neither continues an earlier one nor is a duplicate of it.
    const fs::path folder = fs::temp_directory_path() / ("rf_batch_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "save");
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    demo::DemoSiteOptions siteOptions;
    if (busy) {
        siteOptions.longCategorySounds = rows;
        siteOptions.busyEvery = 10;
    }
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
    w.customCategoryEdit.setText(utf8ToAnsi(site.baseUrl() + (busy ? "/channel/9700" : "/channel/1")));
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
    qint64 askedMs = 0;
    for (const demo::DemoSite::RetryAsked& ask : site.retriesAsked())
        askedMs += std::chrono::duration_cast<std::chrono::milliseconds>(ask.notBefore - ask.answered).count();
    boundMs += askedMs;
    for (int row = 0; row < rows; ++row) {
        const std::string page = ansiToUtf8(w.soundList.cell(row, 2));
        const auto loaded = pageLoaded.find(page);
        const auto started = downloadStart.find(audioOfPage[row]);
        const std::string status = ansiToUtf8(w.soundList.cell(row, 3));
        const qint64 inFlight = loaded != pageLoaded.end() && rowEnded.count(row) ? rowEnded[row] - loaded->second : 0;
        const qint64 rowInterval = intervalAtRow.count(row) ? intervalAtRow[row] : qint64(interval) * 1000;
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
    if (busy)
        std::printf("retry_after_asked %zu waits_asked_ms %lld\n", site.retriesAsked().size(), (long long)askedMs);
    if (busy)
        std::printf("interval_ms at the first row %lld, at the last %lld\n", (long long)intervalAtRow[0],
                    (long long)intervalAtRow[rows - 1]);
    std::printf("end_of_list_ms %lld bound_ms %lld (%s)\n", (long long)endOfList, (long long)boundMs,
                endOfList <= boundMs ? "within" : "OVER");
    std::printf("last_download_start_ms %lld\n", (long long)lastDone);
    program.reset();
    setMessageBoxHandler({});
    fs::remove_all(folder);
    return 0;
}
