// A batch killed with SIGKILL mid-download is continued by the next start on the same data
// folder: every sound ends on disk once and whole, and the killed download's partial file
// neither becomes a sound nor stays behind. The program runs as a child process.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "batch/batch.h"
#include "batch/partial_files.h"
#include "catalogue/sound_list.h"
#include "demo_site.h"
#include "download/download_engine.h"
#include "main/application.h"
#include "main/program_window.h"
#include "support/file_contents.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "web/codepage.h"

namespace fs = std::filesystem;

namespace {

const char* g_self = nullptr;
constexpr int kRows = 5;

bool finished(const std::string& status)
{
    return status == "下载完成" || status == "文件重复" || status == "下载失败";
}

// Child: the program against `base` with its data in `folder`. "start" loads the first rows
// of the default category and starts a 1-second batch; "continue" answers the question to
// continue and closes the window once every row is finished.
int runChild(int argc, char** argv, const std::string& mode, const std::string& base, const std::string& folder)
{
    // Both children share one data folder, as two starts of the program by one user do.
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    rf::setMessageBoxHandler([](const std::string& text, const std::string&, rf::MessageButtons buttons) {
        std::cout << "asked: " << rf::ansiToUtf8(text) << std::endl;
        return buttons == rf::MessageButtons::YesNo ? int(rf::kAnswerYes) : int(rf::kAnswerOk);
    });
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
        auto* poll = new QTimer(&window);
        if (mode == "start") {
            window.customCategoryEdit.setText(rf::utf8ToAnsi(base + "/channel/1"));
            rf::onFetchSoundsClicked(program.catalogue());
            auto started = std::make_shared<bool>(false);
            auto told = std::make_shared<std::string>();
            QObject::connect(poll, &QTimer::timeout, &window, [&window, &program, started, told] {
                if (*started) {
                    // Each hidden file once the session holds it: a kill before that instant
                    // leaves a file no run knows of, which is not what this test is about.
                    const std::string& partial = program.batch().flight.partialPath;
                    if (!partial.empty() && partial != *told) {
                        *told = partial;
                        std::cout << "recorded: " << fs::path(partial).filename().string() << std::endl;
                    }
                    return;
                }
                if (window.soundList.rowCount() < kRows)
                    return;
                while (window.soundList.rowCount() > kRows)
                    window.soundList.deleteRow(window.soundList.rowCount() - 1);
                window.intervalEdit.setText("1");
                window.startButton.widget()->click();
                *started = true;
                std::cout << "started" << std::endl;
            });
        } else {
            QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, engine] {
                const int rows = window.soundList.rowCount();
                if (rows == 0 || !window.startButton.isEnabled() || !rf::waitForIdle(*engine, 0))
                    return;
                for (int row = 0; row < rows; ++row)
                    if (!finished(rf::ansiToUtf8(window.soundList.cell(row, 3))))
                        return;
                poll->stop();
                std::cout << "ended" << std::endl;
                window.close();
            });
        }
        poll->start(20);
    };
    return rf::runApplication(argc, argv, options);
}

QByteArray readUntil(QProcess& child, const QByteArray& word, int timeoutMs)
{
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains(word) && waited.elapsed() < timeoutMs && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        output += child.readAllStandardOutput();
    }
    return output;
}

void startChild(QProcess& child, const char* mode, const rf::demo::DemoSite& site, const fs::path& dir)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(g_self),
                {"--child", mode, QString::fromStdString(site.baseUrl()), QString::fromStdString(dir.string())});
    ASSERT_TRUE(child.waitForStarted(30000));
}

TEST(SessionCrash, KilledBatchContinuesWithEverySoundOnceAndWhole)
{
    rf::demo::DemoSiteOptions siteOptions;
    siteOptions.slowAudioMs = 100;  // a second or two in flight per row
    rf::demo::DemoSite site(siteOptions);
    ASSERT_TRUE(site.start());
    rf::test::TempDir dir;
    const fs::path save = dir.path() / "save";
    fs::create_directories(save);

    QProcess first;
    startChild(first, "start", site, dir.path());
    QByteArray told = readUntil(first, "started", 120000);
    ASSERT_TRUE(told.contains("started"));
    // Killed while a later row is being written: two sounds whole, a partial file beside them.
    QElapsedTimer waited;
    waited.start();
    bool midFile = false;
    while (!midFile && waited.elapsed() < 120000 && first.state() == QProcess::Running) {
        first.waitForReadyRead(5);
        told += first.readAllStandardOutput();
        int whole = 0, partial = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(save)) {
            const std::string name = entry.path().filename().string();
            if (!rf::isPartialFileName(name))
                ++whole;
            else if (told.contains(QByteArray::fromStdString("recorded: " + name + "\n")))
                ++partial;
        }
        midFile = whole >= 2 && partial >= 1;
    }
    ASSERT_TRUE(midFile);
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(30000));

    QProcess second;
    startChild(second, "continue", site, dir.path());
    const QByteArray output = readUntil(second, "ended", 240000);
    EXPECT_TRUE(output.contains("asked: 上次的批量下载没有完成")) << output.toStdString();
    ASSERT_TRUE(output.contains("ended")) << output.toStdString();
    ASSERT_TRUE(second.waitForFinished(30000));

    std::map<std::string, std::string> files = rf::test::folderContents(save), expected;
    const auto& sounds = site.catalogue().front().categories.front().sounds;
    for (int row = 0; row < kRows; ++row)
        expected[sounds[size_t(row)].name + ".mp3"] = site.audioBytes(sounds[size_t(row)].id);
    std::string names;
    for (const auto& file : files)
        names += file.first + " ";
    EXPECT_EQ(files.size(), expected.size()) << names;
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_TRUE(files[name] == bytes) << name << " is not the sound's bytes";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    g_self = argv[0];
    if (argc >= 5 && std::string(argv[1]) == "--child")
        return runChild(argc, argv, argv[2], argv[3], argv[4]);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
