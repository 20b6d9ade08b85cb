// Closing the window while a download runs: the program ends within the task's stopWait
// and a second, and leaves no partial .mp3 behind. The program runs as a child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "app/app_config.h"
#include "app/app_state.h"
#include "main/application.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include "main/program_window.h"
#include "demo_site.h"
#include "download/download_engine.h"
#include "support/temp_dir.h"
#include "web/codepage.h"

namespace fs = std::filesystem;

namespace {

const char* g_self = nullptr;

// Child: the program against the given site; starts a single download and closes the window
// once data arrives, announcing it on stdout.
int runChild(int argc, char** argv, const std::string& base, const std::string& folder, const std::string& soundPage)
{
    rf::RunOptions options;
    options.configure = [&](rf::AppConfig& config) {
        config.siteBase = base;
        config.vendorBase = base;
        config.settingsPath = folder + "/Data.ini";
        config.defaultSaveDir = rf::utf8ToAnsi(folder + "/save/");
    };
    options.afterShow = [&](rf::ProgramWindow& program) {
        rf::MainWindow& window = program.window();
        rf::DownloadEngine* engine = program.state().downloadEngine.get();
        window.soundList.deleteAll();
        window.singleUrlEdit.setText(rf::utf8ToAnsi(base + soundPage));
        window.downloadSingleButton.widget()->click();
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, engine] {
            if (rf::doneLength(*engine) <= 0)
                return;
            poll->stop();
            std::cout << "closing" << std::endl;
            window.close();
        });
        poll->start(20);
    };
    return rf::runApplication(argc, argv, options);
}

TEST(QueueClose, ClosingDuringDownloadEndsSoonWithoutPartialFile)
{
    rf::demo::DemoSiteOptions siteOptions;
    siteOptions.slowAudioMs = 3000;  // each 4 KiB chunk: the download lasts many seconds
    rf::demo::DemoSite site(siteOptions);
    ASSERT_TRUE(site.start());
    rf::test::TempDir dir;
    fs::create_directories(dir.path() / "save");
    const int id = site.catalogue().front().categories.front().sounds.front().id;
    ASSERT_GT(site.audioBytes(id).size(), 2 * 4096u);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(g_self),
                {"--child", QString::fromStdString(site.baseUrl()), QString::fromStdString(dir.path().string()),
                 QString::fromStdString(site.soundPagePath(id))});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("closing") && waited.elapsed() < 120000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("closing")) << output.toStdString();
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(child.waitForFinished(30000));
    const qint64 endedMs = closing.elapsed();
    std::cout << "ended " << endedMs << " ms after the close" << std::endl;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // stopWait (1000 ms) and a second; the close announcement travels a pipe first.
    EXPECT_LE(endedMs, 2000 + 1000);

    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "save"))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace

int main(int argc, char** argv)
{
    g_self = argv[0];
    if (argc >= 5 && std::string(argv[1]) == "--child")
        return runChild(argc, argv, argv[2], argv[3], argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
