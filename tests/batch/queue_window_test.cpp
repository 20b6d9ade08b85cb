// The real window against a demo site started here: batch queue, resolution, progress,
// single download, playback and the sound-list menu.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "main/program_window.h"
#include "browser/page_bridge.h"
#include "browser/player_view.h"
#include "catalogue/sound_list.h"
#include "demo_site.h"
#include "download/download_engine.h"
#include "batch/safe_file_name.h"
#include "support/temp_dir.h"
#include "web/codepage.h"

using namespace rf;
namespace fs = std::filesystem;

namespace {

std::string a(const std::string& utf8)
{
    return utf8ToAnsi(utf8);
}

std::string u(const std::string& ansi)
{
    return ansiToUtf8(ansi);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> folderContents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

int idOfPage(const std::string& address)
{
    const size_t at = address.rfind("/sound/");
    return at == std::string::npos ? -1 : std::stoi(address.substr(at + 7));
}

}  // namespace

class QueueWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void batchDownloadsEveryRow();
    void secondRunMarksEveryRowDuplicate();
    void shortIntervalMovesOnBeforeRowsResolve();
    void stopThenStartResumesAfterCurrentRow();
    void singleDownloadAsksAndNamesAfterTitle();
    void singleDownloadNameIsMadeSafe();
    void progressAndSpeedFollowASlowDownload();
    void playLoadsPlayerWithTheSoundsAddress();
    void deleteAndClearChangeOnlyTheList();

private:
    MainWindow& window() { return m_program->window(); }
    // A fresh save folder inside the temporary folder, as saveDirEdit's text.
    fs::path useNewSaveFolder(const std::string& name);
    // The first `rows` sounds of the first category (currentRow back to 0).
    void loadSounds(int rows);
    std::string status(int row) { return u(window().soundList.cell(row, 3)); }
    bool allRowsRead(const std::string& text);
    std::vector<std::string> soundPagesRequested() const;
    void waitForQuietEngine();

    demo::DemoSite m_site;
    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<ProgramWindow> m_program;
    std::vector<std::string> m_messages;
    int m_questionAnswer = kAnswerYes;
};

void QueueWindowTest::initTestCase()
{
    QVERIFY(m_site.start());
    m_dir = std::make_unique<test::TempDir>();
    AppConfig& config = appConfig();
    config.siteBase = m_site.baseUrl();
    config.vendorBase = m_site.baseUrl();
    config.settingsPath = (m_dir->path() / "Data.ini").string();
    config.defaultSaveDir = a((m_dir->path() / "LS").string() + "/");
    resetAppState();
    initDownloadObjects();
    setMessageBoxHandler([this](const std::string& text, const std::string& title, MessageButtons buttons) {
        m_messages.push_back(u(title) + "|" + u(text));
        return buttons == MessageButtons::YesNo ? m_questionAnswer : int(kAnswerOk);
    });
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    window().show();
}

void QueueWindowTest::cleanupTestCase()
{
    m_program.reset();
    setMessageBoxHandler({});
    tearDown();
    m_site.stop();
}

void QueueWindowTest::cleanup()
{
    window().stopButton.widget()->click();
    waitForQuietEngine();
    m_questionAnswer = kAnswerYes;
}

void QueueWindowTest::waitForQuietEngine()
{
    // Let a pending resolution fire and its download end.
    QTRY_VERIFY_WITH_TIMEOUT(window().resolveTimer.period() == 0 && window().playTimer.period() == 0,
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*appState().downloadEngine, 0), 30000);
}

fs::path QueueWindowTest::useNewSaveFolder(const std::string& name)
{
    const fs::path folder = m_dir->path() / name;
    fs::create_directories(folder);
    window().saveDirEdit.setText(a(folder.string() + "/"));
    return folder;
}

void QueueWindowTest::loadSounds(int rows)
{
    window().customCategoryEdit.setText(a(m_site.baseUrl() + "/channel/1"));
    onFetchSoundsClicked(m_program->catalogue());
    QVERIFY(window().soundList.rowCount() >= rows);
    while (window().soundList.rowCount() > rows)
        window().soundList.deleteRow(window().soundList.rowCount() - 1);
    QCOMPARE(appState().currentRow.load(), 0);
}

bool QueueWindowTest::allRowsRead(const std::string& text)
{
    for (int row = 0; row < window().soundList.rowCount(); ++row) {
        if (status(row) != text)
            return false;
    }
    return true;
}

std::vector<std::string> QueueWindowTest::soundPagesRequested() const
{
    std::vector<std::string> pages;
    for (const std::string& target : m_site.requestLog()) {
        if (target.rfind("/sound/", 0) == 0)
            pages.push_back(target);
    }
    return pages;
}

void QueueWindowTest::batchDownloadsEveryRow()
{
    MainWindow& w = window();
    const fs::path folder = useNewSaveFolder("batch");
    loadSounds(5);
    QVERIFY(allRowsRead("等待下载"));
    // The shortest interval at which every row resolves before the queue moves on: the
    // resolution reads the page 2 s after it was loaded.
    w.intervalEdit.setText("3");
    m_messages.clear();
    w.startButton.widget()->click();
    QVERIFY(!w.startButton.isEnabled());
    QCOMPARE(m_messages, std::vector<std::string>{"信息：|正在加载下载器并缓冲任务,间隔:3秒,开始下载！"});
    QCOMPARE(w.queueTimer.period(), 3000);

    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 120000);  // the end of the list
    QCOMPARE(appState().currentRow.load(), 1);
    QCOMPARE(w.queueTimer.period(), 0);
    QCOMPARE(w.speedTimer.period(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(allRowsRead("下载完成"), 30000);

    const auto files = folderContents(folder);
    QCOMPARE(files.size(), size_t(5));  // nothing else, no partial file
    for (int row = 0; row < 5; ++row) {
        const std::string name = u(safeFileName(w.soundList.cell(row, 1) + ".mp3"));
        const int id = idOfPage(w.soundList.cell(row, 2));
        QVERIFY2(files.count(name), name.c_str());
        QVERIFY(!m_site.audioBytes(id).empty());
        QVERIFY2(files.at(name) == m_site.audioBytes(id), name.c_str());
    }
}

void QueueWindowTest::secondRunMarksEveryRowDuplicate()
{
    MainWindow& w = window();
    const fs::path folder = m_dir->path() / "batch";
    const auto before = folderContents(folder);
    QCOMPARE(before.size(), size_t(5));
    std::map<std::string, fs::file_time_type> times;
    for (const auto& entry : before)
        times[entry.first] = fs::last_write_time(folder / entry.first);
    w.saveDirEdit.setText(a(folder.string() + "/"));
    loadSounds(5);
    w.intervalEdit.setText("3");
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(allRowsRead("文件重复"), 30000);
    QCOMPARE(u(w.statusLabel.caption()), std::string("下载状态：文件重复"));
    waitForQuietEngine();
    QCOMPARE(folderContents(folder), before);
    for (const auto& entry : times)
        QVERIFY(fs::last_write_time(folder / entry.first) == entry.second);
}

void QueueWindowTest::shortIntervalMovesOnBeforeRowsResolve()
{
    // At 1 s the queue moves on before a row's page is read 2 s after loading: the rows in
    // between are skipped and keep their status.
    MainWindow& w = window();
    const fs::path folder = useNewSaveFolder("short");
    loadSounds(5);
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 60000);
    waitForQuietEngine();
    QCOMPARE(status(2), std::string("等待下载"));
    QCOMPARE(status(3), std::string("等待下载"));
    for (int row : {2, 3})
        QVERIFY(!fs::exists(folder / u(w.soundList.cell(row, 1) + ".mp3")));
    // The last row's page is read after the end of the list has set currentRow to 1; its
    // file is still named after the sound it holds.
    const fs::path last = folder / u(w.soundList.cell(4, 1) + ".mp3");
    QVERIFY(fs::exists(last));
    QVERIFY(readFile(last) == m_site.audioBytes(idOfPage(w.soundList.cell(4, 2))));
    for (const auto& file : folderContents(folder)) {
        bool matches = false;
        for (int row = 0; row < 5; ++row) {
            if (file.first == u(w.soundList.cell(row, 1) + ".mp3"))
                matches = file.second == m_site.audioBytes(idOfPage(w.soundList.cell(row, 2)));
        }
        QVERIFY2(matches, file.first.c_str());
    }
}

void QueueWindowTest::stopThenStartResumesAfterCurrentRow()
{
    MainWindow& w = window();
    const fs::path folder = useNewSaveFolder("resume");
    loadSounds(5);
    w.intervalEdit.setText("3");
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(appState().currentRow == 2, 60000);
    w.stopButton.widget()->click();
    QVERIFY(w.startButton.isEnabled());
    QCOMPARE(w.queueTimer.period(), 0);
    QCOMPARE(u(w.speedLabel.caption()), std::string("下载状态：等待任务"));
    // The pending resolution of row 2 still starts its download.
    QTRY_COMPARE_WITH_TIMEOUT(status(2), std::string("下载完成"), 30000);
    waitForQuietEngine();
    QCOMPARE(appState().currentRow.load(), 2);

    m_site.clearRequestLog();
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(allRowsRead("下载完成"), 30000);
    std::vector<std::string> expected;
    for (int row : {3, 4})
        expected.push_back("/sound/" + std::to_string(idOfPage(w.soundList.cell(row, 2))));
    QCOMPARE(soundPagesRequested(), expected);
    QCOMPARE(folderContents(folder).size(), size_t(5));
}

void QueueWindowTest::singleDownloadAsksAndNamesAfterTitle()
{
    MainWindow& w = window();
    const fs::path folder = useNewSaveFolder("single");
    loadSounds(3);
    const int id = idOfPage(w.soundList.cell(2, 2));
    const std::string name = m_site.findSound(id)->name;
    w.singleUrlEdit.setText(a(m_site.baseUrl() + m_site.soundPagePath(id)));

    m_site.clearRequestLog();
    m_messages.clear();
    m_questionAnswer = kAnswerNo;
    w.downloadSingleButton.widget()->click();
    QCOMPARE(m_messages, std::vector<std::string>{
                             "询问|下载单首需要清空铃声列表,请问是否清除并下载单曲铃声？"});
    QCOMPARE(w.soundList.rowCount(), 3);
    QVERIFY(appState().singleFileName.empty());
    QCOMPARE(w.resolveTimer.period(), 0);
    QVERIFY(m_site.requestLog().empty());

    m_questionAnswer = kAnswerYes;
    w.downloadSingleButton.widget()->click();
    QCOMPARE(w.soundList.rowCount(), 0);
    QCOMPARE(u(appState().singleFileName), name + ".mp3");
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(folder / (name + ".mp3")), 30000);
    waitForQuietEngine();
    QVERIFY(appState().singleFileName.empty());  // used once
    QVERIFY(readFile(folder / (name + ".mp3")) == m_site.audioBytes(id));
    QCOMPARE(folderContents(folder).size(), size_t(1));
    QCOMPARE(u(w.currentNameLabel.caption()), "当前正在下载铃声(名称)：" + name + ".mp3");
}

void QueueWindowTest::singleDownloadNameIsMadeSafe()
{
    // A title with "/" and "..": the file stays in the save folder under a safe name.
    MainWindow& w = window();
    const fs::path folder = useNewSaveFolder("unsafe");
    int id = -1;
    for (const demo::DemoChannel& channel : m_site.catalogue())
        for (const demo::DemoCategory& category : channel.categories)
            for (const demo::DemoSound& sound : category.sounds)
                if (id < 0 && sound.name.find("..") != std::string::npos)
                    id = sound.id;
    QVERIFY(id > 0);
    w.soundList.deleteAll();
    w.singleUrlEdit.setText(a(m_site.baseUrl() + m_site.soundPagePath(id)));
    w.downloadSingleButton.widget()->click();
    const std::string expected = u(safeFileName(a(m_site.findSound(id)->name + ".mp3")));
    QVERIFY(expected.find('/') == std::string::npos);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(folder / expected), 30000);
    waitForQuietEngine();
    QCOMPARE(folderContents(folder).size(), size_t(1));
    QVERIFY(readFile(folder / expected) == m_site.audioBytes(id));
}

void QueueWindowTest::progressAndSpeedFollowASlowDownload()
{
    // A site whose audio trickles in: the speed tick marks the current row, the bar moves,
    // and once the task has ended the row reads "下载完成" and the bar is back at 0.
    demo::DemoSiteOptions options;
    options.slowAudioMs = 500;
    demo::DemoSite slowSite(options);
    QVERIFY(slowSite.start());
    MainWindow& w = window();
    const fs::path folder = useNewSaveFolder("slow");
    loadSounds(1);  // statuses land on the one row left, as currentRow is 0
    const int id = slowSite.catalogue().front().categories.front().sounds.at(3).id;
    w.singleUrlEdit.setText(a(slowSite.baseUrl() + slowSite.soundPagePath(id)));

    std::set<std::string> statuses, speedCaptions, statusCaptions;
    int highest = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        statuses.insert(status(0));
        speedCaptions.insert(u(w.speedLabel.caption()));
        statusCaptions.insert(u(w.statusLabel.caption()));
        highest = std::max(highest, w.progressBar.position());
    });
    sampler.start(10);
    w.downloadSingleButton.widget()->click();
    QCOMPARE(w.soundList.rowCount(), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(status(0) == "下载完成", status(0).c_str(), 60000);
    waitForQuietEngine();
    QTRY_COMPARE_WITH_TIMEOUT(w.progressBar.position(), 0, 10000);
    QTest::qWait(300);  // a few more speed ticks after the end change nothing
    QCOMPARE(status(0), std::string("下载完成"));
    sampler.stop();

    QVERIFY(statuses.count("正在下载"));
    QVERIFY(statusCaptions.count("正在下载 - 第1行 任务"));
    QVERIFY(std::any_of(speedCaptions.begin(), speedCaptions.end(), [](const std::string& c) {
        return c.rfind("下载速度：", 0) == 0 && c != "下载速度：0KB/秒" && c.find("KB/秒") != std::string::npos;
    }));
    QVERIFY(highest > 0);
    QCOMPARE(u(w.speedLabel.caption()), std::string("下载速度：0KB/秒"));  // the timer still runs
    QVERIFY(readFile(folder / (slowSite.findSound(id)->name + ".mp3")) == slowSite.audioBytes(id));
}

void QueueWindowTest::playLoadsPlayerWithTheSoundsAddress()
{
    MainWindow& w = window();
    loadSounds(3);
    const int id = idOfPage(w.soundList.cell(1, 2));
    w.soundList.select(1);
    appState().audioSource = "previous";
    w.playMenuItem->trigger();
    QVERIFY(appState().audioSource.empty());
    QCOMPARE(w.playTimer.period(), 3000);
    const QString expectedSource = QString::fromStdString(m_site.baseUrl() + m_site.audioPath(id));
    QVariantMap state;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (state = runBridgeScript(w.playerView->page(),
                                 QStringLiteral("var e = document.querySelector('audio');"
                                                "return e ? {src: e.getAttribute('src'), time: e.currentTime,"
                                                " paused: e.paused} : {};"),
                                 5000)
                     .toMap(),
         state.value("src").toString() == expectedSource && state.value("time").toDouble() > 0),
        qPrintable(QVariant(state).toString()), 60000);
    QCOMPARE(QString::fromStdString(appState().audioSource), expectedSource);
    QCOMPARE(w.playTimer.period(), 0);
    QVERIFY(!state.value("paused").toBool());
}

void QueueWindowTest::deleteAndClearChangeOnlyTheList()
{
    MainWindow& w = window();
    loadSounds(4);
    appState().currentRow = 2;
    const std::string third = w.soundList.cell(2, 1);
    m_site.clearRequestLog();
    w.soundList.select(1);
    w.deleteMenuItem->trigger();
    QCOMPARE(w.soundList.rowCount(), 3);
    QCOMPARE(w.soundList.cell(1, 1), third);
    QCOMPARE(appState().currentRow.load(), 2);
    w.clearMenuItem->trigger();
    QCOMPARE(w.soundList.rowCount(), 0);
    QCOMPARE(appState().currentRow.load(), 2);
    QCOMPARE(w.resolveTimer.period(), 0);
    QCOMPARE(w.queueTimer.period(), 0);
    QVERIFY(m_site.requestLog().empty());
    appState().currentRow = 0;
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QueueWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "queue_window_test.moc"
