// The whole program as `ringfetch` runs it, pointed at a test's server, reporting on stdout
// what it shows instead of showing it:
//   ringfetch_probe SITE VENDOR SETTINGS SAVEDIR [AFTER-SHOW]
// Lines: "MESSAGE <title>|<text>", "OPEN <address>", "SHOWN", "CLOSING". After it is shown the
// window closes itself: "stats-loaded" once the statistics page has loaded; "worker-fetching"
// starts a new channel worker and closes when a line (or the end) arrives on stdin, which the
// test sends once its server has the worker's request; "worker-waiting" starts one and holds
// the window thread until such a line arrives (sent once the server has answered), so the
// worker's result waits for the window, then closes.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include "app/app_config.h"
#include "main/application.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/open_address.h"
#include "main/program_window.h"
#include "browser/html_view.h"
#include "catalogue/channel_list.h"
#include "web/codepage.h"

using namespace rf;

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void closeWindow(MainWindow& window)
{
    say("CLOSING");
    window.close();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const std::string site = argv[1];
    const std::string vendor = argv[2];
    const std::string settings = argv[3];
    const std::string saveDir = argv[4];
    const std::string afterShow = argc > 5 ? argv[5] : "stats-loaded";

    setMessageBoxHandler([](const std::string& text, const std::string& title, MessageButtons) {
        say("MESSAGE " + ansiToUtf8(title) + "|" + ansiToUtf8(text));
        return kAnswerOk;
    });
    setOpenAddressHandler([](const std::string& address) { say("OPEN " + ansiToUtf8(address)); });

    RunOptions options;
    options.configure = [&](AppConfig& config) {
        config.siteBase = site;
        config.vendorBase = vendor;
        config.settingsPath = settings;
        // The window's and the batch's own files go beside it, in the test's folder.
        config.configDir = std::filesystem::path(settings).parent_path().string();
        config.dataDir = config.configDir;
        config.defaultSaveDir = utf8ToAnsi(saveDir);
    };
    options.afterShow = [&](ProgramWindow& program) {
        say("SHOWN");
        MainWindow& window = program.window();
        QTimer::singleShot(120000, &window, [&window] { closeWindow(window); });
        if (afterShow == "stats-loaded") {
            QObject::connect(window.statsView, &QWebEngineView::loadFinished, &window,
                             [&window] { closeWindow(window); });
        } else if (afterShow == "worker-fetching") {
            loadChannelList(program.catalogue());
            auto* told = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
            QObject::connect(told, &QSocketNotifier::activated, &window, [&window, told] {
                told->setEnabled(false);
                closeWindow(window);
            });
        } else if (afterShow == "worker-waiting") {
            QTimer::singleShot(0, &window, [&window, &program] {
                loadChannelList(program.catalogue());
                // The fetch ends while this thread is held here; its result waits for the window.
                char line[64];
                [[maybe_unused]] const char* told = std::fgets(line, sizeof line, stdin);
                closeWindow(window);
            });
        }
    };
    return runApplication(argc, argv, options);
}
