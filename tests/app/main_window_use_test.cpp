// The window as a user works it, against a demo site (or a server) of the test's own: the
// start notice blocks nothing, the speed line tells the pace bytes arrive at, the status line stays whole
// after a failure, and the save folder opens in the desktop's file manager.
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/program_fixture.h"
#include "app/report_list_model.h"
#include "app/report_list_widget.h"
#include "support/local_http_server.h"
#include "catalogue/sound_list.h"
#include "download/download_engine.h"
#include "main/program_window.h"
#include "demo_catalogue.h"
#include "web/codepage.h"

using namespace rf;
namespace fs = std::filesystem;

namespace {

std::string u(const std::string& ansi)
{
    return ansiToUtf8(ansi);
}

// The sounds of a category page of the demo site, the rows given (by their place on it).
void loadSounds(test::ProgramFixture& f, const std::string& address, const std::vector<int>& keep)
{
    MainWindow& w = f.window();
    w.customCategoryEdit.setText(utf8ToAnsi(address));
    onFetchSoundsClicked(f.program().catalogue());
    const int needed = *std::max_element(keep.begin(), keep.end()) + 1;
    QTRY_VERIFY_WITH_TIMEOUT(w.soundList.rowCount() >= needed, 60000);
    for (int row = w.soundList.rowCount() - 1; row >= 0; --row) {
        if (std::find(keep.begin(), keep.end(), row) == keep.end())
            w.soundList.deleteRow(row);
    }
}

fs::path useSaveFolder(test::ProgramFixture& f, const std::string& name)
{
    const fs::path folder = f.folder() / name;
    f.window().saveDirEdit.setText(utf8ToAnsi(folder.string() + "/"));
    return folder;
}

int speedFigure(const std::string& caption)
{
    const std::string prefix = "下载速度：";
    if (caption.rfind(prefix, 0) != 0 || caption.find("KB/秒") == std::string::npos)
        return -1;
    return std::atoi(caption.c_str() + prefix.size());
}

bool wholeTextShows(QLabel* label)
{
    return label->isVisible() &&
           label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()) &&
           label->window()->rect().contains(QRect(label->mapTo(label->window(), QPoint(0, 0)), label->size()));
}

// Receives what the program asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace

class MainWindowUseTest : public QObject {
    Q_OBJECT
private slots:
    void stopAndCloseWorkWhileTheStartNoticeShows();
    void speedLineFollowsAThrottledDownload();
    void speedLineCountsShortFiles();
    void statusLineShowsAFailureWhole();
    void openFolderButtonAndMenuItem();
    void ringtoneMenuItemForSavedRows();
    void optionsForSavedFilesAreKept();
};

void MainWindowUseTest::stopAndCloseWorkWhileTheStartNoticeShows()
{
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    useSaveFolder(f, "stop");
    f.site().setSlowAudioMs(400);
    loadSounds(f, f.site().baseUrl() + "/channel/1", {0, 1, 2});
    w.intervalEdit.setText("1");

    w.startButton.widget()->click();
    // The notice is in the status line and the click has returned: nothing waits for an OK.
    QCOMPARE(u(w.statusLabel.caption()), std::string("正在加载下载器并缓冲任务,间隔:1秒,开始下载！"));
    QVERIFY(f.messages().empty());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(w.queueTimer.period(), 1000);
    QVERIFY(!w.startButton.isEnabled());

    w.stopButton.widget()->click();
    QCOMPARE(w.queueTimer.period(), 0);
    QCOMPARE(w.speedTimer.period(), 0);
    QVERIFY(w.startButton.isEnabled());
    // The speed line shows a speed, never a status.
    QCOMPARE(u(w.speedLabel.caption()), std::string("下载速度：0KB/秒"));
    // Stopped means stopped: the row already in flight ends, no other row starts.
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*f.program().state().downloadEngine, 0) && w.downloadSingleButton.isEnabled(),
                             60000);
    QTest::qWait(1500);
    QCOMPARE(u(w.soundList.cell(1, 3)), std::string("等待下载"));
    QCOMPARE(u(w.soundList.cell(2, 3)), std::string("等待下载"));

    // Started again, the window closes at once: nothing modal stands in the way.
    w.startButton.widget()->click();
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(f.messages().empty());
    w.stopButton.widget()->click();
    f.site().setSlowAudioMs(0);
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*f.program().state().downloadEngine, 0), 60000);
}

void MainWindowUseTest::speedLineFollowsAThrottledDownload()
{
    // A sound page and an audio file of 800 KiB that the server sends 8 KiB at a time, a
    // piece every 50 ms per connection: a steady pace for several seconds.
    static constexpr size_t kSize = 800 * 1024;
    static constexpr size_t kPiece = 8 * 1024;
    test::LocalHttpServer server;
    server.server().Get("/sound/1", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><head><title>t</title></head><body><audio autoplay=\"autoplay\" src=\"" +
                                 server.baseUrl() + "/audio/1.mp3\"></audio></body></html>",
                             "text/html; charset=utf-8");
    });
    server.server().Get("/audio/1.mp3", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(kSize, "audio/mpeg", [](size_t offset, size_t length, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string piece(std::min(length, kPiece), char(offset % 251));
            return sink.write(piece.data(), piece.size());
        });
    });
    QVERIFY(server.start());

    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    useSaveFolder(f, "throttled");
    w.soundList.deleteAll();
    const int row = w.soundList.appendRow();
    w.soundList.setCell(row, 0, "1");
    w.soundList.setCell(row, 1, "steady");
    w.soundList.setCell(row, 2, server.baseUrl() + "/sound/1");
    w.soundList.setCell(row, 3, utf8ToAnsi("等待下载"));
    w.intervalEdit.setText("1");

    struct Sample {
        qint64 atMs;
        int64_t done;
        int figure;
    };
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        samples.push_back(
            {clock.elapsed(), doneLength(*f.program().state().downloadEngine), speedFigure(u(w.speedLabel.caption()))});
    });
    sampler.start(100);
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(u(w.soundList.cell(0, 3)) != "等待下载" && u(w.soundList.cell(0, 3)) != "正在下载",
                             120000);
    QCOMPARE(u(w.soundList.cell(0, 3)), std::string("下载完成"));
    const qint64 endedAt = clock.elapsed();
    // After it: 0 once nothing moves, and it stays in sight.
    QTRY_COMPARE_WITH_TIMEOUT(u(w.speedLabel.caption()), std::string("下载速度：0KB/秒"), 30000);
    QVERIFY(wholeTextShows(w.speedLabel.widget()));
    sampler.stop();

    // The pace the bytes came at, from what the engine counted, over the steady middle of
    // the transfer: from a second and a half after the first byte to half a second before
    // the end.
    const auto first = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.done > 0; });
    QVERIFY(first != samples.end());
    std::vector<Sample> middle;
    for (const Sample& s : samples) {
        if (s.atMs >= first->atMs + 1500 && s.atMs <= endedAt - 500 && s.done > 0)
            middle.push_back(s);
    }
    QVERIFY2(middle.size() >= 10, qPrintable(QStringLiteral("%1 samples, first byte at %2 ms, end at %3 ms")
                                                 .arg(middle.size())
                                                 .arg(first->atMs)
                                                 .arg(endedAt)));
    const double paceKiB = double(middle.back().done - middle.front().done) / 1024.0 /
                           (double(middle.back().atMs - middle.front().atMs) / 1000.0);
    std::vector<int> figures;
    for (const Sample& s : middle)
        figures.push_back(s.figure);
    std::sort(figures.begin(), figures.end());
    const double median = figures[figures.size() / 2];
    QVERIFY2(std::abs(median - paceKiB) <= 0.2 * paceKiB,
             qPrintable(QStringLiteral("shown %1 KB/s, pace %2 KiB/s").arg(median).arg(paceKiB)));
    // Never 0 while bytes come in steadily.
    QVERIFY(figures.front() > 0);
}

void MainWindowUseTest::speedLineCountsShortFiles()
{
    // Files that come whole within a speed tick or two still show the pace they came at.
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    useSaveFolder(f, "short");
    loadSounds(f, f.site().baseUrl() + "/channel/1", {0, 1, 2});
    w.intervalEdit.setText("1");
    std::vector<int> figures;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { figures.push_back(speedFigure(u(w.speedLabel.caption()))); });
    sampler.start(20);
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 120000);
    sampler.stop();
    QCOMPARE(u(w.soundList.cell(2, 3)), std::string("下载完成"));
    QVERIFY(std::any_of(figures.begin(), figures.end(), [](int figure) { return figure > 0; }));
    QCOMPARE(u(w.speedLabel.caption()), std::string("下载速度：0KB/秒"));
}

void MainWindowUseTest::statusLineShowsAFailureWhole()
{
    demo::DemoSiteOptions options;
    options.trouble = true;
    test::ProgramFixture f(options);
    QVERIFY(f.open());
    MainWindow& w = f.window();
    useSaveFolder(f, "failure");
    // A sound that downloads, and one whose audio answers 404.
    loadSounds(f, f.site().baseUrl() + "/channel/9900", {0, 3});
    w.intervalEdit.setText("1");
    std::vector<std::string> failures;
    bool failureCut = false;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        const std::string caption = u(w.statusLabel.caption());
        if (caption.rfind("下载状态：下载失败", 0) == 0) {
            failures.push_back(caption);
            failureCut = failureCut || !wholeTextShows(w.statusLabel.widget());
        }
    });
    sampler.start(10);
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 120000);
    sampler.stop();
    QVERIFY(!failures.empty());
    QVERIFY2(failures.front().find("404") != std::string::npos, failures.front().c_str());
    QVERIFY(!failureCut);
    QCOMPARE(u(w.statusLabel.caption()), std::string("本轮结束：完成1，重复0，失败1"));
    QVERIFY(wholeTextShows(w.statusLabel.widget()));
}

void MainWindowUseTest::openFolderButtonAndMenuItem()
{
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    OpenedUrls desktop;

    // A folder not made yet is made, then opened.
    const fs::path folder = useSaveFolder(f, "新的 保存目录");
    QVERIFY(!fs::exists(folder));
    w.openDirButton.widget()->click();
    QVERIFY(fs::is_directory(folder));
    QCOMPARE(desktop.urls.size(), size_t(1));
    QCOMPARE(desktop.urls.back(), QUrl::fromLocalFile(QString::fromStdString(folder.string() + "/")));

    // The menu offers "打开所在目录" for a row whose file is there, not for one whose is not.
    loadSounds(f, f.site().baseUrl() + "/channel/1", {0, 1});
    const std::string saved = u(w.soundList.cell(0, 1)) + ".mp3";
    std::ofstream(folder / saved) << "mp3";
    QMenu* menu = w.soundMenu;
    QCOMPARE(w.openFileFolderMenuItem->text(), QStringLiteral("打开所在目录"));
    QCOMPARE(menu->actions().indexOf(w.openFileFolderMenuItem), menu->actions().size() - 2);
    const auto menuFor = [&](int row) {
        w.soundList.select(row);
        menu->popup(w.soundList.widget()->mapToGlobal(QPoint(20, 30)));
        const bool offered = w.openFileFolderMenuItem->isVisible();
        menu->hide();
        return offered;
    };
    QVERIFY(!menuFor(1));
    QVERIFY(menuFor(0));
    w.openFileFolderMenuItem->trigger();
    QCOMPARE(desktop.urls.size(), size_t(2));
    QCOMPARE(desktop.urls.back().toLocalFile(), QString::fromStdString(folder.string()));
}

// Several saved rows selected: each gets its ringtone beside it, off the window's thread; the
// rows say "转换中" meanwhile and then what they said before; a failure says why on its row.
void MainWindowUseTest::ringtoneMenuItemForSavedRows()
{
    demo::DemoSiteOptions options;
    options.ringtoneSounds = 3;
    test::ProgramFixture f(options);
    QVERIFY(f.open());
    MainWindow& w = f.window();
    const fs::path folder = useSaveFolder(f, "铃声");
    fs::create_directories(folder);
    loadSounds(f, f.site().baseUrl() + "/channel/9500", {0, 1, 2});
    // Row 0 a real sound, row 1 an error page saved as one, row 2 not saved.
    std::ofstream(folder / (u(w.soundList.cell(0, 1)) + ".mp3"), std::ios::binary)
        << f.site().audioBytes(demo::kFirstRingtoneSoundId);
    std::ofstream(folder / (u(w.soundList.cell(1, 1)) + ".mp3")) << "<!DOCTYPE html><html><body>busy</body></html>";
    const std::string before = w.soundList.cell(0, 3);

    QMenu* menu = w.soundMenu;
    const auto offeredFor = [&](std::vector<int> rows) {
        w.soundList.select(rows.front());
        for (int row : rows)
            w.soundList.widget()->selectionModel()->select(w.soundList.model()->index(row, 0),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (w.soundList.selectedRows() != rows)
            return false;
        menu->popup(w.soundList.widget()->mapToGlobal(QPoint(20, 30)));
        const bool offered = w.makeRingtoneMenuItem->isVisible();
        menu->hide();
        return offered;
    };
    QVERIFY(!offeredFor({2}));
    QVERIFY(offeredFor({0, 1, 2}));
    w.makeRingtoneMenuItem->trigger();
    QCOMPARE(u(w.soundList.cell(0, 3)), std::string("转换中"));
    QCOMPARE(u(w.soundList.cell(1, 3)), std::string("转换中"));
    QCOMPARE(w.soundList.cell(2, 3), before);
    QTRY_VERIFY_WITH_TIMEOUT(w.soundList.cell(0, 3) == before && w.soundList.cell(1, 3) == before, 120000);

    QVERIFY(fs::is_regular_file(folder / (u(w.soundList.cell(0, 1)) + ".m4r")));
    QVERIFY(!fs::exists(folder / (u(w.soundList.cell(1, 1)) + ".m4r")));
    QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    const QString tip = w.soundList.model()->data(w.soundList.model()->index(1, 3), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("未能生成 iPhone 铃声：不是音频文件")), qPrintable(tip));
    QVERIFY(!w.soundList.model()
                 ->data(w.soundList.model()->index(0, 3), Qt::ToolTipRole)
                 .toString()
                 .contains(QStringLiteral("未能生成")));
}

// The two options start off and are kept in batch.ini beside the other batch settings.
void MainWindowUseTest::optionsForSavedFilesAreKept()
{
    test::ProgramFixture f;
    QVERIFY(f.open());
    MainWindow& w = f.window();
    QVERIFY(!w.tagFilesCheck.checked());
    QVERIFY(!w.makeRingtoneCheck.checked());
    w.tagFilesCheck.setChecked(true);
    w.makeRingtoneCheck.setChecked(true);
    QSettings ini(QString::fromStdString((f.folder() / "batch.ini").string()), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("tagFiles")).toBool(), true);
    QCOMPARE(ini.value(QStringLiteral("makeRingtones")).toBool(), true);
    w.tagFilesCheck.setChecked(false);
    ini.sync();
    QCOMPARE(ini.value(QStringLiteral("tagFiles")).toBool(), false);

    // A new window takes them back.
    ProgramWindow again;
    onWindowCreated(again);
    QVERIFY(!again.window().tagFilesCheck.checked());
    QVERIFY(again.window().makeRingtoneCheck.checked());
}

QTEST_MAIN(MainWindowUseTest)
#include "main_window_use_test.moc"
