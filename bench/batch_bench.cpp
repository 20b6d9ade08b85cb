// rf_batch_bench INTERVAL [ROWS]   the window against an in-process demo site: downloads ROWS
//                                  (default 20) sounds of one category at INTERVAL seconds and
//                                  prints, per row, page load -> download start and the row's
//                                  time in flight, then the batch's wall time against its bound:
//                                  the sum over rows of max(interval, time in flight) + 3 s.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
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

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: rf_batch_bench INTERVAL [ROWS]\n");
        return 2;
    }
    const int interval = std::atoi(argv[1]);
    const int rows = argc > 2 ? std::atoi(argv[2]) : 20;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    demo::DemoSite site;
    if (!site.start())
        return 1;
    const fs::path folder = fs::temp_directory_path() / ("rf_batch_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "save");
    AppConfig& config = appConfig();
    config.siteBase = site.baseUrl();
    config.vendorBase = site.baseUrl();
    config.settingsPath = (folder / "Data.ini").string();
    config.defaultSaveDir = utf8ToAnsi((folder / "LS").string() + "/");
    setMessageBoxHandler([](const std::string&, const std::string&, MessageButtons) { return int(kAnswerOk); });
    auto program = std::make_unique<ProgramWindow>();
    onWindowCreated(*program);
    MainWindow& w = program->window();
    w.show();

    // The first category has 25 sounds, 10 to a page: append pages until there are enough.
    w.saveDirEdit.setText(utf8ToAnsi((folder / "save").string() + "/"));
    w.customCategoryEdit.setText(utf8ToAnsi(site.baseUrl() + "/channel/1"));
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
    for (int row = 0; row < rows; ++row) {
        const std::string page = ansiToUtf8(w.soundList.cell(row, 2));
        const int id = std::stoi(page.substr(page.rfind('/') + 1));
        audioOfPage[row] = site.audioPath(id);
    }
    QObject::connect(w.pageView, &QWebEngineView::urlChanged, [&](const QUrl& url) {
        pageLoaded.emplace(url.toString().toStdString(), clock.elapsed());
    });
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
            if (status != "等待下载" && status != "正在下载")
                rowEnded.emplace(row, clock.elapsed());
        }
    });
    poll.start(2);

    w.intervalEdit.setText(std::to_string(interval));
    clock.start();
    w.startButton.widget()->click();
    while (!w.startButton.isEnabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 endOfList = clock.elapsed();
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
    for (int row = 0; row < rows; ++row) {
        const std::string page = ansiToUtf8(w.soundList.cell(row, 2));
        const auto loaded = pageLoaded.find(page);
        const auto started = downloadStart.find(audioOfPage[row]);
        const std::string status = ansiToUtf8(w.soundList.cell(row, 3));
        const qint64 inFlight = loaded != pageLoaded.end() && rowEnded.count(row) ? rowEnded[row] - loaded->second : 0;
        boundMs += std::max<qint64>(qint64(interval) * 1000, inFlight);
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
    std::printf("end_of_list_ms %lld bound_ms %lld (%s)\n", (long long)endOfList, (long long)boundMs,
                endOfList <= boundMs ? "within" : "OVER");
    std::printf("last_download_start_ms %lld\n", (long long)lastDone);
    program.reset();
    setMessageBoxHandler({});
    fs::remove_all(folder);
    return 0;
}
