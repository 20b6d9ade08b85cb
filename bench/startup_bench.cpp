// rf_startup_bench startup SITE        the program against SITE; prints "shown_ms N" (process
//                                      start to the window's first paint), closes itself once
//                                      both browser views have loaded and 3 s have passed.
// rf_startup_bench sound-page SITE     clicks fetchSoundsButton on a 1 MiB sound page served
//                                      here; prints "rows N click_to_rows_ms M" per run.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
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
#include "app/report_list_widget.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "web/codepage.h"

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

std::string soundPage(size_t bytes)
{
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>分类-echo回声</title></head><body><ul>\n";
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

    FirstPaint firstPaint;
    RunOptions options;
    options.configure = [&](AppConfig& config) {
        config.siteBase = site;
        config.vendorBase = site;
        config.settingsPath = "/dev/null";
    };
    options.afterShow = [&](ProgramWindow& program) {
        MainWindow& w = program.window();
        w.installEventFilter(&firstPaint);
        if (mode == "startup") {
            auto loaded = std::make_shared<int>(0);
            auto onLoaded = [&w, loaded] {
                if (++*loaded == 2)
                    QTimer::singleShot(3000, &w, [&w] { w.close(); });
            };
            QObject::connect(w.statsView, &QWebEngineView::loadFinished, &w, onLoaded);
            QObject::connect(w.playerView, &QWebEngineView::loadFinished, &w, onLoaded);
            QTimer::singleShot(60000, &w, [&w] { w.close(); });
            return;
        }
        QTimer::singleShot(500, &w, [&w, port] {
            w.customCategoryEdit.setText("http://127.0.0.1:" + std::to_string(port) + "/big");
            std::vector<double> runs;
            for (int run = 0; run < 5; ++run) {
                const auto start = std::chrono::steady_clock::now();
                w.fetchSoundsButton.widget()->click();
                w.soundList.widget()->repaint();
                QCoreApplication::processEvents();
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
