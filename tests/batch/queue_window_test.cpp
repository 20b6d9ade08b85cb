// The real window against demo sites started here: the batch queue over well-behaved and
// awkward sounds, a new list, the single download, progress and speed, playback and the
// sound list's menu. The queue's own rules (resuming after Stop among them) are tested
// below the window, in batch_core_test.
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
#include "app/report_list_widget.h"
#include "app/message_box.h"
#include "batch/batch.h"
#include "browser/page_bridge.h"
#include "browser/player_view.h"
#include "catalogue/sound_list.h"
#include "demo_site.h"
#include "download/download_engine.h"
#include "main/program_window.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/rows_and_requests.h"
#include "support/texts.h"
#include "web/codepage.h"

using namespace rf;
using rf::test::folderContents;
using rf::test::a;
using rf::test::u;
using rf::test::joined;
using rf::test::readFile;
namespace fs = std::filesystem;

namespace {

// Samples what the window shows while a test waits, so that a caption that came and went is
// still seen.
struct Watch {
    std::set<std::string> statusCaptions, speedCaptions;
    std::map<int, std::set<std::string>> rowStatuses;
    int highestProgress = 0;
};

}  // namespace

class QueueWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oneSecondBatchTellsTheTruthAndSecondRunStartsAtTheTop();
    void pagingToANewListStartsAtItsFirstRow();
    void startRefusesBadIntervalsAndEmptyLists();
    void deletingRowsKeepsStatusesOnTheirRows();
    void singleDownloadAsksChecksAndNamesAfterTitle();
    void singleDownloadWaitsForARowInFlight();
    void progressAndSpeedFollowASlowDownload();
    void playLoadsPlayerWithTheSoundsAddress();
    void deleteAndClearChangeOnlyTheList();

private:
    MainWindow& window() { return m_program->window(); }
    ProgramWindow& program() { return *m_program; }
    fs::path newSaveFolder(const std::string& name, bool create = true);
    // The sounds of `address` (a category page), the first `rows` of them.
    void loadSounds(const std::string& address, int rows);
    std::string status(int row) { return u(window().soundList.cell(row, 3)); }
    std::vector<std::string> statuses()
    {
        std::vector<std::string> all;
        for (int row = 0; row < window().soundList.rowCount(); ++row)
            all.push_back(status(row));
        return all;
    }
    std::string name(int row) { return u(window().soundList.cell(row, 1)); }
    std::string rowsAndRequests() { return test::rowsAndRequests(window().soundList, m_site); }
    std::vector<std::string> soundPagesRequested(const demo::DemoSite& site) const;
    void runBatch(const std::string& interval);
    void waitForQuietEngine();
    void startWatching();

    demo::DemoSite m_site{[] {
        demo::DemoSiteOptions options;
        options.trouble = true;
        return options;
    }()};
    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<ProgramWindow> m_program;
    std::vector<std::string> m_messages;
    int m_questionAnswer = kAnswerYes;
    Watch m_watch;
    QTimer m_sampler;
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
    setMessageBoxHandler([this](const std::string& text, const std::string& title, MessageButtons buttons) {
        m_messages.push_back(u(title) + "|" + u(text));
        return buttons == MessageButtons::YesNo ? m_questionAnswer : int(kAnswerOk);
    });
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    window().show();
    connect(&m_sampler, &QTimer::timeout, this, [this] {
        MainWindow& w = window();
        m_watch.statusCaptions.insert(u(w.statusLabel.caption()));
        m_watch.speedCaptions.insert(u(w.speedLabel.caption()));
        for (int row = 0; row < w.soundList.rowCount(); ++row)
            m_watch.rowStatuses[row].insert(status(row));
        m_watch.highestProgress = std::max(m_watch.highestProgress, w.progressBar.position());
    });
}

void QueueWindowTest::cleanupTestCase()
{
    m_program.reset();
    setMessageBoxHandler({});
    m_site.stop();
}

void QueueWindowTest::init()
{
    m_messages.clear();
    m_questionAnswer = kAnswerYes;
    m_watch = Watch{};
}

void QueueWindowTest::cleanup()
{
    m_sampler.stop();
    m_site.setSlowAudioMs(0);
    window().stopButton.widget()->click();
    waitForQuietEngine();
}

void QueueWindowTest::startWatching()
{
    m_watch = Watch{};
    m_sampler.start(10);
}

void QueueWindowTest::waitForQuietEngine()
{
    QTRY_VERIFY_WITH_TIMEOUT(window().resolveTimer.period() == 0 && window().playTimer.period() == 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*program().state().downloadEngine, 0), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(window().downloadSingleButton.isEnabled(), 30000);
}

fs::path QueueWindowTest::newSaveFolder(const std::string& name, bool create)
{
    const fs::path folder = m_dir->path() / name;
    if (create)
        fs::create_directories(folder);
    window().saveDirEdit.setText(a(folder.string() + "/"));
    return folder;
}

void QueueWindowTest::loadSounds(const std::string& address, int rows)
{
    MainWindow& w = window();
    w.soundList.deleteAll();
    w.customCategoryEdit.setText(a(address));
    onFetchSoundsClicked(program().catalogue());
    QTRY_VERIFY_WITH_TIMEOUT(w.soundList.rowCount() >= rows, 30000);
    while (w.soundList.rowCount() > rows)
        w.soundList.deleteRow(w.soundList.rowCount() - 1);
    QCOMPARE(program().batch().currentRow, 0);
}

std::vector<std::string> QueueWindowTest::soundPagesRequested(const demo::DemoSite& site) const
{
    std::vector<std::string> pages;
    for (const std::string& target : site.requestLog()) {
        if (target.rfind("/sound/", 0) == 0)
            pages.push_back(target);
    }
    return pages;
}

void QueueWindowTest::runBatch(const std::string& interval)
{
    MainWindow& w = window();
    w.intervalEdit.setText(interval);
    w.startButton.widget()->click();
    QVERIFY(!w.startButton.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 120000);  // the end of the list
    QCOMPARE(w.queueTimer.period(), 0);
    QCOMPARE(program().batch().currentRow, 0);
}

void QueueWindowTest::oneSecondBatchTellsTheTruthAndSecondRunStartsAtTheTop()
{
    // At a 1-second interval over a list mixing sounds that misbehave as real sites do: a
    // slow page, an audio element written late, a 404, a signed address, a dropped
    // connection, a hotlink check, a relative address, a name with markup.
    MainWindow& w = window();
    const fs::path folder = newSaveFolder("truth");
    loadSounds(m_site.baseUrl() + "/channel/9900", 10);
    const std::vector<std::string> names{"正常铃声甲", "慢页面", "迟到的音频", "失效音频",    "签名地址",
                                         "断线音频",   "防盗链", "相对地址",   "粗体 & 名字", "正常铃声乙"};
    for (int row = 0; row < 10; ++row)
        QCOMPARE(name(row), names[row]);
    const std::set<int> bad{3, 5};

    startWatching();
    runBatch("1");
    // The start says so in the status line; no box holds the window.
    QVERIFY(m_messages.empty());
    QVERIFY(m_watch.statusCaptions.count("正在加载下载器并缓冲任务,间隔:1秒,开始下载！") == 1);
    waitForQuietEngine();
    std::vector<std::string> want;
    for (int row = 0; row < 10; ++row)
        want.push_back(bad.count(row) ? "下载失败" : "下载完成");
    if (joined(statuses()) != joined(want))
        qWarning("%s", rowsAndRequests().c_str());
    QCOMPARE(joined(statuses()), joined(want));

    std::map<std::string, std::string> expected;
    for (int row = 0; row < 10; ++row) {
        if (!bad.count(row))
            expected[names[row] + ".mp3"] = m_site.audioBytes(99001 + row);
    }
    QCOMPARE(folderContents(folder), expected);  // each once, byte-exact, nothing partial
    QVERIFY(m_watch.statusCaptions.count("下载状态：下载失败（页面中没有音频地址）") == 0);
    QVERIFY(std::any_of(m_watch.statusCaptions.begin(), m_watch.statusCaptions.end(), [](const std::string& c) {
        return c.rfind("下载状态：下载失败", 0) == 0 && c.find("404") != std::string::npos;
    }));
    QCOMPARE(u(w.statusLabel.caption()), std::string("本轮结束：完成8，重复0，失败2"));

    // A second start goes over the whole list again: what was saved is a duplicate, left
    // untouched, without its page being loaded; what failed is tried again and fails again.
    std::map<std::string, fs::file_time_type> times;
    for (const auto& file : expected)
        times[file.first] = fs::last_write_time(folder / file.first);
    m_site.clearRequestLog();
    startWatching();
    runBatch("1");
    waitForQuietEngine();
    for (int row = 0; row < 10; ++row)
        want[row] = bad.count(row) ? "下载失败" : "文件重复";
    if (joined(statuses()) != joined(want))
        qWarning("%s", rowsAndRequests().c_str());
    QCOMPARE(joined(statuses()), joined(want));
    // The 404 fails at once; the dropped connection is tried three more times, each from its page.
    std::vector<std::string> failedPages{m_site.soundPagePath(99004)};
    failedPages.insert(failedPages.end(), 4, m_site.soundPagePath(99006));
    const std::vector<std::string> pages = soundPagesRequested(m_site);
    if (joined(pages) != joined(failedPages))
        qWarning("%s", rowsAndRequests().c_str());
    // The site fails no page here. A page the browser itself could not load (seen once on a
    // loaded machine, without a request reaching the site) is a try of its own, retried when
    // passing: then only the order and the pages asked for can be held to.
    const bool browserFailedAPage =
        std::any_of(m_watch.statusCaptions.begin(), m_watch.statusCaptions.end(),
                    [](const std::string& c) { return c.find("页面载入失败") != std::string::npos; });
    if (browserFailedAPage) {
        QVERIFY(!pages.empty() && pages.front() == failedPages.front());
        QVERIFY(std::all_of(pages.begin() + 1, pages.end(),
                            [&](const std::string& page) { return page == failedPages.back(); }));
    } else {
        QCOMPARE(joined(pages), joined(failedPages));
    }
    QCOMPARE(folderContents(folder), expected);
    for (const auto& file : times)
        QVERIFY(fs::last_write_time(folder / file.first) == file.second);
}

void QueueWindowTest::pagingToANewListStartsAtItsFirstRow()
{
    MainWindow& w = window();
    newSaveFolder("paged");
    m_site.setSlowAudioMs(300);
    loadSounds(m_site.baseUrl() + "/channel/1", 10);
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(program().batch().currentRow == 2, 60000);
    w.stopButton.widget()->click();
    waitForQuietEngine();

    w.appendCheck.setChecked(false);
    onNextSoundPageClicked(program().catalogue());
    QTRY_COMPARE_WITH_TIMEOUT(name(0), std::string("月光舞步11"), 30000);
    while (w.soundList.rowCount() > 2)
        w.soundList.deleteRow(w.soundList.rowCount() - 1);
    m_site.setSlowAudioMs(0);
    m_site.clearRequestLog();
    runBatch("1");
    waitForQuietEngine();
    QCOMPARE(joined(soundPagesRequested(m_site)), QStringLiteral("/sound/17110 | /sound/17111"));
}

void QueueWindowTest::startRefusesBadIntervalsAndEmptyLists()
{
    MainWindow& w = window();
    newSaveFolder("refused");
    loadSounds(m_site.baseUrl() + "/channel/1", 2);
    m_site.clearRequestLog();
    for (const char* interval : {"0", "abc", "", "1.5", "-2"}) {
        m_messages.clear();
        w.intervalEdit.setText(interval);
        w.startButton.widget()->click();
        QCOMPARE(m_messages, std::vector<std::string>{"信息：|下载间隔须为不小于 1 的整数秒数，请重新填写。"});
        QVERIFY(w.startButton.isEnabled());
        QCOMPARE(w.queueTimer.period(), 0);
    }
    w.soundList.deleteAll();
    m_messages.clear();
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    QVERIFY(m_messages.empty());
    QVERIFY(w.startButton.isEnabled());
    QCOMPARE(w.queueTimer.period(), 0);
    QCOMPARE(u(w.statusLabel.caption()), std::string("下载状态：铃声列表为空，请先双击分类载入铃声"));
    QVERIFY(soundPagesRequested(m_site).empty());
}

void QueueWindowTest::deletingRowsKeepsStatusesOnTheirRows()
{
    demo::DemoSite& site = m_site;
    site.setSlowAudioMs(300);  // about a second per file
    MainWindow& w = window();
    const fs::path folder = newSaveFolder("deleted");
    loadSounds(site.baseUrl() + "/channel/1", 4);
    const std::string second = "夏夜小夜曲2";
    QCOMPARE(name(1), second);
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(status(1) == "正在下载", 60000);
    // Row 0 goes away while row 1 downloads: row 1 moves up and keeps its statuses.
    w.soundList.select(0);
    w.deleteMenuItem->trigger();
    QCOMPARE(name(0), second);
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 60000);
    waitForQuietEngine();
    QCOMPARE(w.soundList.rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(status(row), std::string("下载完成"));
    // Row 0 was saved before it was deleted from the list.
    QCOMPARE(folderContents(folder), (std::map<std::string, std::string>{{"春天的旋律1.mp3", site.audioBytes(17100)},
                                                                         {"夏夜小夜曲2.mp3", site.audioBytes(17101)},
                                                                         {"秋雨进行曲3.mp3", site.audioBytes(17102)},
                                                                         {"冬雪之歌4.mp3", site.audioBytes(17103)}}));
}

void QueueWindowTest::singleDownloadAsksChecksAndNamesAfterTitle()
{
    MainWindow& w = window();
    const fs::path folder = newSaveFolder("single/new", false);  // created on the way
    loadSounds(m_site.baseUrl() + "/channel/1", 3);

    for (const char* bad : {"", "   ", "ftp://example.com/x", "javascript:alert(1)"}) {
        m_messages.clear();
        w.singleUrlEdit.setText(bad);
        w.downloadSingleButton.widget()->click();
        QCOMPARE(m_messages, std::vector<std::string>{"信息：|请填写以 http:// 或 https:// 开头的铃声页面地址。"});
        QCOMPARE(w.soundList.rowCount(), 3);
    }

    w.singleUrlEdit.setText(a(m_site.baseUrl() + "/sound/99011"));
    m_site.clearRequestLog();
    m_messages.clear();
    m_questionAnswer = kAnswerNo;
    w.downloadSingleButton.widget()->click();
    QCOMPARE(m_messages, std::vector<std::string>{"询问|下载单首需要清空铃声列表,请问是否清除并下载单曲铃声？"});
    QCOMPARE(w.soundList.rowCount(), 3);
    QCOMPARE(w.resolveTimer.period(), 0);
    QVERIFY(m_site.requestLog().empty());

    // Without a trailing "/" the folder is still the folder, not a prefix of the name.
    w.saveDirEdit.setText(a(folder.string()));
    m_questionAnswer = kAnswerYes;
    w.downloadSingleButton.widget()->click();
    QCOMPARE(w.soundList.rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(folder / "正常铃声丙.mp3"), 30000);
    waitForQuietEngine();
    QCOMPARE(folderContents(folder),
             (std::map<std::string, std::string>{{"正常铃声丙.mp3", m_site.audioBytes(99011)}}));
    QCOMPARE(u(w.currentNameLabel.caption()), std::string("当前正在下载铃声(名称)：正常铃声丙.mp3"));

    // A title with "/" and "..": the file stays in the folder under a safe name.
    w.singleUrlEdit.setText(a(m_site.baseUrl() + "/sound/17111"));
    w.downloadSingleButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(folder / "_._铃声__._夜曲.mp3"), 30000);
    waitForQuietEngine();
    QCOMPARE(folderContents(folder).size(), size_t(2));
    QVERIFY(readFile(folder / "_._铃声__._夜曲.mp3") == m_site.audioBytes(17111));

    // The hotlinked file needs the page as Referer and the tablet agent, as a browser sends.
    w.singleUrlEdit.setText(a(m_site.baseUrl() + "/sound/99007"));
    w.downloadSingleButton.widget()->click();
    QTRY_VERIFY2_WITH_TIMEOUT(fs::exists(folder / "防盗链.mp3"), w.statusLabel.widget()->text().toUtf8(), 30000);
    waitForQuietEngine();
    QVERIFY(readFile(folder / "防盗链.mp3") == m_site.audioBytes(99007));
}

void QueueWindowTest::singleDownloadWaitsForARowInFlight()
{
    MainWindow& w = window();
    const fs::path folder = newSaveFolder("single-busy");
    loadSounds(m_site.baseUrl() + "/channel/9900", 2);
    w.soundList.deleteRow(0);  // the sound left has a page that answers slowly
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    QVERIFY(!w.downloadSingleButton.isEnabled());
    w.singleUrlEdit.setText(a(m_site.baseUrl() + "/sound/99001"));
    w.downloadSingleButton.widget()->click();  // a disabled button takes no click
    QTRY_VERIFY_WITH_TIMEOUT(w.startButton.isEnabled(), 60000);
    waitForQuietEngine();
    QCOMPARE(status(0), std::string("下载完成"));
    QCOMPARE(folderContents(folder), (std::map<std::string, std::string>{{"慢页面.mp3", m_site.audioBytes(99002)}}));
}

void QueueWindowTest::progressAndSpeedFollowASlowDownload()
{
    // A site whose audio trickles in: the row reads "正在下载", the bar moves, the speed is in
    // kilobytes per second, and once the task has ended the row reads "下载完成".
    demo::DemoSite& slowSite = m_site;
    slowSite.setSlowAudioMs(300);
    MainWindow& w = window();
    const fs::path folder = newSaveFolder("slow");
    loadSounds(slowSite.baseUrl() + "/channel/1", 1);
    startWatching();
    runBatch("1");
    waitForQuietEngine();
    QTRY_COMPARE_WITH_TIMEOUT(w.progressBar.position(), 0, 10000);
    m_sampler.stop();

    QCOMPARE(status(0), std::string("下载完成"));
    QVERIFY(m_watch.rowStatuses[0].count("正在下载"));
    QVERIFY2(m_watch.statusCaptions.count("正在下载 - 第1行 任务"),
             qPrintable(joined({m_watch.statusCaptions.begin(), m_watch.statusCaptions.end()})));
    // 4 KiB every 300 ms is about 13 KB/s; a figure per 100 ms tick would read 0 or 4.
    QStringList figures;
    bool perSecond = false;
    for (const std::string& caption : m_watch.speedCaptions) {
        const QString text = QString::fromStdString(caption);
        figures << text;
        const int kb = text.mid(5, text.indexOf(QStringLiteral("KB")) - 5).toInt();
        perSecond = perSecond || (kb >= 8 && kb <= 20);
    }
    QVERIFY2(perSecond, qPrintable(figures.join(',')));
    QVERIFY(m_watch.highestProgress > 0);
    QVERIFY(readFile(folder / (name(0) + ".mp3")) == slowSite.audioBytes(17100));
}

void QueueWindowTest::playLoadsPlayerWithTheSoundsAddress()
{
    MainWindow& w = window();
    loadSounds(m_site.baseUrl() + "/channel/9900", 8);
    // A relative address, and a signed one whose server refuses any other query: the player
    // plays both, so each reached it whole.
    for (const auto& [row, file] :
         std::vector<std::pair<int, std::string>>{{7, "/audio/99008.mp3"}, {4, "/audio/99005.mp3?a=1&b=2"}}) {
        w.soundList.select(row);
        w.playMenuItem->trigger();
        const QString expectedSource = QString::fromStdString(m_site.baseUrl() + file);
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
        QCOMPARE(w.playTimer.period(), 0);
        QVERIFY(!state.value("paused").toBool());
    }
}

void QueueWindowTest::deleteAndClearChangeOnlyTheList()
{
    MainWindow& w = window();
    loadSounds(m_site.baseUrl() + "/channel/1", 4);
    const std::string third = w.soundList.cell(2, 1);
    m_site.clearRequestLog();
    w.soundList.select(1);
    w.deleteMenuItem->trigger();
    QCOMPARE(w.soundList.rowCount(), 3);
    QCOMPARE(w.soundList.cell(1, 1), third);
    // Several selected rows go at once.
    loadSounds(m_site.baseUrl() + "/channel/1", 4);
    m_site.clearRequestLog();
    const std::string second = name(1), fourth = name(3);
    w.soundList.select(0);
    w.soundList.widget()->selectionModel()->select(w.soundList.widget()->model()->index(2, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.deleteMenuItem->trigger();
    QCOMPARE(joined({name(0), name(1)}), joined({second, fourth}));
    w.clearMenuItem->trigger();
    QCOMPARE(w.soundList.rowCount(), 0);
    QCOMPARE(w.resolveTimer.period(), 0);
    QCOMPARE(w.queueTimer.period(), 0);
    QVERIFY(m_site.requestLog().empty());
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QueueWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "queue_window_test.moc"
