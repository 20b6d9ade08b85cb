// rf_startup_bench startup SITE        the program against SITE; prints "shown_ms N" (process
//                                      start to the window's first paint), "pss_start_mib N P"
//                                      (proportional memory of the program and its browser
//                                      processes, P processes in all, once the statistics and
//                                      player pages have loaded), then runs a batch of three
//                                      sounds of SITE's first category and prints
//                                      "pss_after_batch_mib N P" a second after it and
//                                      "pss_minute_after_mib N P" a minute later.
// rf_startup_bench sound-page SITE [CLICKS]
//                                      clicks fetchSoundsButton on a 1 MiB sound page served
//                                      here (5 times unless CLICKS); prints "rows N
//                                      click_to_rows_ms M" per run (click to the rows painted).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

#include "app/app_config.h"
#include "main/application.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "main/program_window.h"
#include "app/report_list_model.h"
#include "app/report_list_widget.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "web/codepage.h"
#include "pss.h"

using namespace rf;

namespace {

// Milliseconds since the kernel started this process.
double msSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    text = text.substr(text.rfind(')') + 2);
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t sp = text.find(' ', pos);
        fields.push_back(text.substr(pos, sp - pos));
        if (sp == std::string::npos)
            break;
        pos = sp + 1;
    }
    const double startTicks = std::stod(fields[19]);  // field 22 of the whole line
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return (uptime - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            std::printf("shown_ms %.0f\n", msSinceProcessStart());
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

void printPss(const char* label)
{
    rf::bench::printTreePss(label);
}

// Calls `done` on the window's thread once `ready` holds, checking every 10 ms.
void whenTrue(QObject* context, std::function<bool()> ready, std::function<void()> done)
{
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready = std::move(ready), done = std::move(done)] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        done();
    });
    poll->start(10);
}

// The first batch: three sounds of the site's first category at a one-second interval.
void runFirstBatch(MainWindow& w, const std::string& site, const std::string& saveDir)
{
    w.saveDirEdit.setText(utf8ToAnsi(saveDir));
    w.customCategoryEdit.setText(utf8ToAnsi(site + "/channel/1"));
    w.fetchSoundsButton.widget()->click();
    whenTrue(
        &w, [&w] { return w.soundList.rowCount() > 0; },
        [&w] {
            while (w.soundList.rowCount() > 3)
                w.soundList.deleteRow(w.soundList.rowCount() - 1);
            w.intervalEdit.setText("1");
            w.startButton.widget()->click();
            whenTrue(
                &w,
                [&w] {
                    // The queue has ended and no row is still downloading.
                    if (!w.startButton.isEnabled())
                        return false;
                    bool ended = false;
                    for (int row = 0; row < w.soundList.rowCount(); ++row) {
                        const std::string status = ansiToUtf8(w.soundList.cell(row, 3));
                        if (status == "正在下载")
                            return false;
                        ended = ended || status != "等待下载";
                    }
                    return ended;
                },
                [&w] {
                    QTimer::singleShot(1000, &w, [&w] {
                        printPss("pss_after_batch_mib");
                        // A minute after the batch, and a moment for a let-go renderer to end.
                        QTimer::singleShot(61000, &w, [&w] {
                            printPss("pss_minute_after_mib");
                            w.close();
                        });
                    });
                });
        });
}

std::string soundPage(size_t bytes)
{
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>分类-echo回声</title></head><body><ul>\n";
    for (int i = 0; page.size() < bytes; ++i) {
        page += "<li class=\"sound-item\"><a title=\"春天的旋律小夜曲" + std::to_string(i) + "\" href=\"/sound/" +
                std::to_string(17100 + i) + "\">春天的旋律小夜曲" + std::to_string(i) + "</a><span>03:21</span></li>\n";
    }
    return page + "</ul></body></html>\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string site = argv[2];
    setMessageBoxHandler([](const std::string&, const std::string&, MessageButtons) { return kAnswerOk; });

    httplib::Server server;
    std::thread serverThread;
    int port = 0;
    if (mode == "sound-page") {
        const std::string page = soundPage(1 << 20);
        server.Get("/big", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        port = server.bind_to_any_port("127.0.0.1");
        serverThread = std::thread([&] { server.listen_after_bind(); });
    }

    const std::string saveDir =
        (std::filesystem::temp_directory_path() / ("rf_startup_bench_" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(saveDir);
    FirstPaint firstPaint;
    RunOptions options;
    options.configure = [&](AppConfig& config) {
        config.siteBase = site;
        config.vendorBase = site;
        config.settingsPath = "/dev/null";
        // The window's place, the batch's session and record stay out of the user's folders.
        config.configDir = saveDir + "config";
        config.dataDir = saveDir + "data";
    };
    options.afterShow = [&](ProgramWindow& program) {
        MainWindow& w = program.window();
        w.installEventFilter(&firstPaint);
        if (mode == "startup") {
            // The views are made after the first paint; watching them must not make them sooner.
            w.whenViewsReady([&w, &site, &saveDir] {
                // The player page starts loading with the statistics page, if at all, and is a
                // few lines long: three seconds after the statistics page, both have settled.
                auto measured = std::make_shared<bool>(false);
                QObject::connect(w.statsView, &QWebEngineView::loadFinished, &w, [&w, &site, &saveDir, measured] {
                    if (std::exchange(*measured, true))
                        return;
                    QTimer::singleShot(3000, &w, [&w, &site, &saveDir] {
                        printPss("pss_start_mib");
                        runFirstBatch(w, site, saveDir);
                    });
                });
            });
            QTimer::singleShot(240000, &w, [&w] { w.close(); });
            return;
        }
        const int clicks = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
        QTimer::singleShot(500, &w, [&w, port, clicks] {
            w.customCategoryEdit.setText("http://127.0.0.1:" + std::to_string(port) + "/big");
            std::vector<double> runs;
            for (int run = 0; run < clicks; ++run) {
                w.soundList.deleteAll();
                QCoreApplication::processEvents();
                const auto start = std::chrono::steady_clock::now();
                w.fetchSoundsButton.widget()->click();
                // Rows count once the list shows them: fetched, handed to the view, painted.
                ReportListModel* model = w.soundList.model();
                while (model->rowCount() == 0 || model->rowCount() != w.soundList.rowCount())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                w.soundList.widget()->viewport()->repaint();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                runs.push_back(ms);
                std::printf("rows %d click_to_rows_ms %.0f\n", w.soundList.rowCount(), ms);
                std::fflush(stdout);
            }
            std::sort(runs.begin(), runs.end());
            std::printf("median_click_to_rows_ms %.0f\n", runs[runs.size() / 2]);
            w.close();
        });
    };
    const int code = runApplication(argc, argv, options);
    if (serverThread.joinable()) {
        server.stop();
        serverThread.join();
    }
    return code;
}
