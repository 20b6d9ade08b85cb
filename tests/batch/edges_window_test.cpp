// The real window against the demo site's edge channel: names the safe file name changes,
// Stop while a row waits to be tried again, a sound page that is busy, a server that asks
// for a day's wait, a run continued after a restart.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <fstream>
#include <vector>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/list_control.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/report_list_model.h"
#include "batch/batch.h"
#include "main/batch_window.h"
#include "catalogue/sound_list.h"
#include "demo_catalogue.h"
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
namespace fs = std::filesystem;

namespace {

constexpr int kLove = 0, kTwentyFourSeven = 1, kPageBusy = 2, kAskADay = 3, kFirstPlain = 4, kStaysBusy = 7;
// How long a row may take to reach a retry wait when a row before it meets a browser that
// stalls: that row's four page reads may each run to the reader's bound, with the retry
// waits between them, before the row in question is read at all.
constexpr int kRetryWaitReachedMs = 4 * 60000;

}  // namespace

class EdgesWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void namesTheSafeFormChangesAreSavedOnceAndSettledWithoutRequests();
    void stopGivesUpAWaitingRetry();
    void aBusySoundPageIsReadAgain();
    void aRefusedWaitSlowsNothing();
    void aContinuedRunIsTheRunThatStopped();
    void aSessionThatCannotBeKeptStaysInSight();
    void savedFilesAreTaggedAndMadeRingtones();

private:
    MainWindow& window() { return m_program->window(); }
    Batch& batch() { return m_program->batch(); }
    std::string status(int row) { return u(window().soundList.cell(row, 3)); }
    std::string name(int row) { return u(window().soundList.cell(row, 1)); }
    // The status line, then each row and every request: what a comparison that failed needs.
    std::string rowsAndRequests()
    {
        return u(window().statusLabel.caption()) + "\n" + test::rowsAndRequests(window().soundList, *m_site);
    }
    // Loads the edge category and keeps only the rows asked for, in its order.
    void loadRows(const std::set<int>& keep)
    {
        MainWindow& w = window();
        w.customCategoryEdit.setText(a(m_site->baseUrl() + "/channel/9600"));
        onFetchSoundsClicked(m_program->catalogue());
        QTRY_COMPARE_WITH_TIMEOUT(w.soundList.rowCount(), 8, 30000);
        for (int row = 7; row >= 0; --row)
            if (!keep.count(row))
                w.soundList.deleteRow(row);
        QCOMPARE(w.soundList.rowCount(), int(keep.size()));
    }
    std::vector<std::string> requestsFor(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& target : m_site->requestLog())
            if (target.rfind(prefix, 0) == 0)
                found.push_back(target);
        return found;
    }
    void waitForRunEnd(int timeoutMs = 120000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(window().startButton.isEnabled(), timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_program->state().downloadEngine, 0), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window().downloadSingleButton.isEnabled(), 30000);
    }

    std::unique_ptr<demo::DemoSite> m_site;
    std::unique_ptr<test::TempDir> m_dir;
    fs::path m_saveFolder;
    std::unique_ptr<ProgramWindow> m_program;
    int m_continueAnswer = kAnswerNo;
};

void EdgesWindowTest::init()
{
    demo::DemoSiteOptions options;
    options.edges = true;
    options.ringtoneSounds = 1;
    m_site = std::make_unique<demo::DemoSite>(options);
    QVERIFY(m_site->start());
    m_dir = std::make_unique<test::TempDir>();
    AppConfig& config = appConfig();
    config.siteBase = m_site->baseUrl();
    config.vendorBase = m_site->baseUrl();
    config.configDir = m_dir->path().string();
    config.settingsPath = (m_dir->path() / "Data.ini").string();
    config.defaultSaveDir = a((m_dir->path() / "LS").string() + "/");
    config.dataDir = (m_dir->path() / "data").string();
    m_continueAnswer = kAnswerNo;
    setMessageBoxHandler([this](const std::string&, const std::string& title, MessageButtons buttons) {
        if (buttons != MessageButtons::YesNo)
            return int(kAnswerOk);
        return u(title) == "继续下载" ? m_continueAnswer : int(kAnswerNo);
    });
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    window().show();
    m_saveFolder = m_dir->path() / "saved";
    fs::create_directories(m_saveFolder);
    window().saveDirEdit.setText(a(m_saveFolder.string() + "/"));
}

void EdgesWindowTest::cleanup()
{
    m_program.reset();
    setMessageBoxHandler({});
    m_site->stop();
    m_site.reset();
    m_dir.reset();
}

void EdgesWindowTest::namesTheSafeFormChangesAreSavedOnceAndSettledWithoutRequests()
{
    MainWindow& w = window();
    loadRows({kLove, kTwentyFourSeven});
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    waitForRunEnd();
    QCOMPARE(status(0), std::string("下载完成"));
    QCOMPARE(status(1), std::string("下载完成"));

    // Each sound is on disk once, byte-exact, under a name of the save folder's own, and the
    // row finds its own file through the record.
    const int first = demo::kFirstEdgeSoundId;
    const std::map<std::string, std::string> files = folderContents(m_saveFolder);
    QCOMPARE(files.size(), size_t(2));
    for (int row : {0, 1}) {
        const std::string path = batch().savedFileOfRow(row);
        QVERIFY2(!path.empty(), name(row).c_str());
        QCOMPARE(fs::path(path).parent_path(), m_saveFolder);
        QCOMPARE(files.at(fs::path(path).filename().string()), m_site->audioBytes(first + row));
    }

    // A second run, at an interval far longer than the test waits, settles both from the record:
    // no page is loaded, and no interval is waited for a request that was never made.
    m_site->clearRequestLog();
    w.intervalEdit.setText("600");
    w.startButton.widget()->click();
    waitForRunEnd(60000);
    QCOMPARE(status(0), std::string("文件重复"));
    QCOMPARE(status(1), std::string("文件重复"));
    QVERIFY(requestsFor("/sound/").empty());
    QVERIFY(requestsFor("/audio/").empty());
    QCOMPARE(folderContents(m_saveFolder), files);
}

void EdgesWindowTest::stopGivesUpAWaitingRetry()
{
    MainWindow& w = window();
    loadRows({kFirstPlain, kStaysBusy});
    const int busy = demo::kFirstEdgeSoundId + kStaysBusy;
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    QTRY_VERIFY2_WITH_TIMEOUT(status(1) == "等待重试", rowsAndRequests().c_str(), kRetryWaitReachedMs);
    w.stopButton.widget()->click();
    // At once: the row can be run later, the single download is free, nothing is in flight.
    QCOMPARE(status(1), std::string("等待下载"));
    QVERIFY(w.downloadSingleButton.isEnabled());
    QVERIFY(w.startButton.isEnabled());
    QVERIFY(!batch().busy());
    const size_t pages = requestsFor(m_site->soundPagePath(busy)).size();
    const size_t files = requestsFor(m_site->audioPath(busy)).size();
    // The server asked for 3 s; twice that passes without a request for the row.
    QTest::qWait(6500);
    QCOMPARE(requestsFor(m_site->soundPagePath(busy)).size(), pages);
    QCOMPARE(requestsFor(m_site->audioPath(busy)).size(), files);
    QCOMPARE(status(0), std::string("下载完成"));
    QCOMPARE(status(1), std::string("等待下载"));

    // A new start goes on with the row that was given up.
    m_site->clearRequestLog();
    w.startButton.widget()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!requestsFor(m_site->soundPagePath(busy)).empty(), 60000);
    QVERIFY(requestsFor(m_site->soundPagePath(demo::kFirstEdgeSoundId + kFirstPlain)).empty());
    w.stopButton.widget()->click();
    waitForRunEnd();
}

void EdgesWindowTest::aBusySoundPageIsReadAgain()
{
    MainWindow& w = window();
    loadRows({kPageBusy});
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    waitForRunEnd();
    QCOMPARE(status(0), std::string("下载完成"));
    const int id = demo::kFirstEdgeSoundId + kPageBusy;
    QCOMPARE(requestsFor(m_site->soundPagePath(id)).size(), size_t(3));
    QCOMPARE(folderContents(m_saveFolder).size(), size_t(1));
    QCOMPARE(folderContents(m_saveFolder).begin()->second, m_site->audioBytes(id));
}

void EdgesWindowTest::aRefusedWaitSlowsNothing()
{
    MainWindow& w = window();
    loadRows({kAskADay, kFirstPlain, kFirstPlain + 1, kFirstPlain + 2});
    w.intervalEdit.setText("1");
    // The queue's interval is watched all along: a refused wait must never lengthen it.
    int longest = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { longest = std::max(longest, batch().intervalMs); });
    sampler.start(20);
    w.startButton.widget()->click();
    waitForRunEnd();
    sampler.stop();
    QCOMPARE(status(0), std::string("下载失败"));
    for (int row = 1; row < 4; ++row)
        QCOMPARE(status(row), std::string("下载完成"));
    QCOMPARE(longest, 1000);
    // The refused row failed at its first answer, saying why.
    QCOMPARE(requestsFor(m_site->audioPath(demo::kFirstEdgeSoundId + kAskADay)).size(), size_t(1));
    const QString tip = w.soundList.model()->data(w.soundList.model()->index(0, 3), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("86400")) || tip.contains(QStringLiteral("429")), qPrintable(tip));
}

void EdgesWindowTest::aContinuedRunIsTheRunThatStopped()
{
    MainWindow& w = window();
    loadRows({kAskADay, kFirstPlain, kStaysBusy});
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    waitForRunEnd(300000);
    QCOMPARE(status(0), std::string("下载失败"));
    QCOMPARE(status(1), std::string("下载完成"));
    QCOMPARE(status(2), std::string("下载失败"));
    // A sound added after the run: a run over the failed rows leaves it alone.
    const int added = w.soundList.appendRow();
    const int plain = demo::kFirstEdgeSoundId + kFirstPlain + 1;
    w.soundList.setCell(added, 0, "4");
    w.soundList.setCell(added, 1, a("平安二号"));
    w.soundList.setCell(added, 2, a(m_site->baseUrl() + m_site->soundPagePath(plain)));
    w.soundList.setCell(added, 3, a("等待下载"));

    // The program closes while the run over the failed rows waits to try the busy row again.
    w.retryFailedMenuItem->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(status(2) == "等待重试", rowsAndRequests().c_str(), kRetryWaitReachedMs);
    m_program.reset();
    // Left in the save folder meanwhile: a look-alike of a partial file the user made, and
    // another program's partial file that it holds open.
    const fs::path lookAlike = m_saveFolder / ".平安一号.mp3.abcd1234.part";
    const fs::path held = m_saveFolder / ".平安三号.mp3.zz9x8y7w.part";
    std::ofstream(lookAlike) << "mine";
    std::ofstream(held) << "theirs";
    QProcess holder;
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; sleep 60"),
                                        QString::fromStdString(held.string())});
    QVERIFY(holder.waitForStarted());
    // The window's own interval setting says otherwise; the run goes on at its own.
    QSettings(QString::fromStdString((m_dir->path() / "batch.ini").string()), QSettings::IniFormat)
        .setValue(QStringLiteral("interval"), QStringLiteral("8"));

    m_continueAnswer = kAnswerYes;
    m_site->clearRequestLog();
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    window().show();
    QTRY_VERIFY_WITH_TIMEOUT(batch().isRunning(), 30000);
    QCOMPARE(batch().onlyFailed, true);
    QCOMPARE(batch().askedIntervalMs, 1000);
    QCOMPARE(u(window().intervalEdit.text()), std::string("1"));
    // It starts at once with the row it stopped at.
    QTRY_VERIFY_WITH_TIMEOUT(!requestsFor(m_site->soundPagePath(demo::kFirstEdgeSoundId + kStaysBusy)).empty(), 30000);
    waitForRunEnd(300000);
    QCOMPARE(status(0), std::string("下载失败"));
    QCOMPARE(status(1), std::string("下载完成"));
    QCOMPARE(status(2), std::string("下载失败"));
    QCOMPARE(status(3), std::string("等待下载"));
    QVERIFY(requestsFor(m_site->soundPagePath(plain)).empty());
    QVERIFY(fs::exists(lookAlike));
    QVERIFY(fs::exists(held));
    holder.kill();
    holder.waitForFinished();
}

void EdgesWindowTest::aSessionThatCannotBeKeptStaysInSight()
{
    // A data folder that cannot be made (a file stands in its place): the session cannot be
    // kept, and the warning sign says so, with the path, until it is over.
    m_program.reset();
    const fs::path blocked = m_dir->path() / "blocked";
    std::ofstream(blocked) << "a file, not a folder";
    appConfig().dataDir = (blocked / "data").string();
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    window().show();
    QLabel* sign = window().problemIndicator;
    QVERIFY(sign);
    QTRY_VERIFY_WITH_TIMEOUT(sign->isVisible(), 30000);
    QVERIFY2(sign->toolTip().contains(QString::fromStdString(blocked.string())), qPrintable(sign->toolTip()));
    // Later statuses do not take it away.
    window().saveDirEdit.setText(a(m_saveFolder.string() + "/"));
    loadRows({kLove});
    window().intervalEdit.setText("1");
    window().startButton.widget()->click();
    waitForRunEnd();
    QCOMPARE(status(0), std::string("下载完成"));
    QVERIFY(sign->isVisible());
}

void EdgesWindowTest::savedFilesAreTaggedAndMadeRingtones()
{
    MainWindow& w = window();
    w.customCategoryEdit.setText(a(m_site->baseUrl() + "/channel/9500"));
    onFetchSoundsClicked(m_program->catalogue());
    QTRY_COMPARE_WITH_TIMEOUT(w.soundList.rowCount(), 1, 30000);
    w.tagFilesCheck.setChecked(true);
    w.makeRingtoneCheck.setChecked(true);
    std::set<std::string> seen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { seen.insert(status(0)); });
    sampler.start(10);
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    waitForRunEnd();
    sampler.stop();
    QCOMPARE(status(0), std::string("下载完成"));
    QVERIFY(seen.count("转换中"));
    const fs::path mp3 = m_saveFolder / "来电彩铃1.mp3";
    const fs::path m4r = m_saveFolder / "来电彩铃1.m4r";
    QVERIFY(fs::exists(mp3));
    QVERIFY(fs::exists(m4r));
    // The title tag names the sound, in the MP3 and in the ringtone, as a player reads it.
    for (const fs::path& file : {mp3, m4r}) {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format_tags=title"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"),
                     QString::fromStdString(file.string())});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("来电彩铃1"));
    }
    // The record keeps the file as saved, tag and all.
    QCOMPARE(fs::path(batch().savedFileOfRow(0)), mp3);
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    EdgesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "edges_window_test.moc"
