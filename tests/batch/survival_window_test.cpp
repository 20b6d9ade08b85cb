// The real window against a demo site whose sounds fail as busy hosts do: passing failures
// retried from a fresh read of the page after what the server asked, a lasting one kept with
// its reason, and a run over the failed rows alone.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>
#include <algorithm>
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

}  // namespace

class SurvivalWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void damagedSessionIsSetAsideAtStart();
    void passingFailuresAreRetriedAndFailedRowsRunAlone();

private:
    MainWindow& window() { return m_program->window(); }
    std::string status(int row) { return u(window().soundList.cell(row, 3)); }
    std::vector<std::string> statuses()
    {
        std::vector<std::string> all;
        for (int row = 0; row < window().soundList.rowCount(); ++row)
            all.push_back(status(row));
        return all;
    }
    std::vector<std::string> soundPagesRequested() const
    {
        std::vector<std::string> pages;
        for (const std::string& target : m_site.requestLog())
            if (target.rfind("/sound/", 0) == 0)
                pages.push_back(target);
        return pages;
    }
    void waitForRunEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(window().startButton.isEnabled(), 300000);
        QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_program->state().downloadEngine, 0), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window().downloadSingleButton.isEnabled(), 30000);
    }

    demo::DemoSite m_site{[] {
        demo::DemoSiteOptions options;
        options.survival = true;
        return options;
    }()};
    std::unique_ptr<test::TempDir> m_dir;
    QString m_dataFolder;
    std::unique_ptr<ProgramWindow> m_program;
    std::set<std::string> m_captions;
    std::map<int, std::set<std::string>> m_rowStatuses;
    QTimer m_sampler;
};

void SurvivalWindowTest::initTestCase()
{
    QVERIFY(m_site.start());
    m_dir = std::make_unique<test::TempDir>();
    AppConfig& config = appConfig();
    config.siteBase = m_site.baseUrl();
    config.vendorBase = m_site.baseUrl();
    config.configDir = m_dir->path().string();
    config.settingsPath = (m_dir->path() / "Data.ini").string();
    config.defaultSaveDir = a((m_dir->path() / "LS").string() + "/");
    config.dataDir = (m_dir->path() / "data").string();
    setMessageBoxHandler([](const std::string&, const std::string&, MessageButtons buttons) {
        return buttons == MessageButtons::YesNo ? int(kAnswerNo) : int(kAnswerOk);
    });
    // A session cut short by a crash of another kind: set aside at start, never read as a list.
    m_dataFolder = QString::fromStdString(config.dataDir);
    QDir().mkpath(m_dataFolder);
    QFile damaged(QDir(m_dataFolder).filePath(QStringLiteral("batch-session.sqlite")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("SQLite format 3");
    damaged.close();
    m_program = std::make_unique<ProgramWindow>();
    onWindowCreated(*m_program);
    window().show();
    connect(&m_sampler, &QTimer::timeout, this, [this] {
        m_captions.insert(u(window().statusLabel.caption()));
        for (int row = 0; row < window().soundList.rowCount(); ++row)
            m_rowStatuses[row].insert(status(row));
    });
}

void SurvivalWindowTest::cleanupTestCase()
{
    m_program.reset();
    setMessageBoxHandler({});
    m_site.stop();
}

void SurvivalWindowTest::damagedSessionIsSetAsideAtStart()
{
    const QDir data(m_dataFolder);
    QTRY_VERIFY_WITH_TIMEOUT(!data.exists(QStringLiteral("batch-session.sqlite")), 30000);
    QCOMPARE(data.entryList({QStringLiteral("batch-session.sqlite.damaged-*")}).size(), 1);
    QCOMPARE(window().soundList.rowCount(), 0);
}

void SurvivalWindowTest::passingFailuresAreRetriedAndFailedRowsRunAlone()
{
    MainWindow& w = window();
    const fs::path folder = m_dir->path() / "saved";
    fs::create_directories(folder);
    w.saveDirEdit.setText(a(folder.string() + "/"));
    w.customCategoryEdit.setText(a(m_site.baseUrl() + "/channel/9800"));
    onFetchSoundsClicked(m_program->catalogue());
    QTRY_COMPARE_WITH_TIMEOUT(w.soundList.rowCount(), 7, 30000);
    const int first = demo::kFirstSurvivalSoundId;

    m_sampler.start(10);
    w.intervalEdit.setText("1");
    w.startButton.widget()->click();
    waitForRunEnd();
    m_sampler.stop();

    QCOMPARE(joined(statuses()),
             joined({"下载完成", "下载完成", "下载完成", "下载完成", "下载完成", "下载失败", "下载完成"}));
    // The second "来电铃声" is another sound: saved beside the first, not taken for it.
    std::map<std::string, std::string> expected{
        {"来电铃声 (2).mp3", m_site.audioBytes(first + 4)}, {"忙碌主机.mp3", m_site.audioBytes(first)},
        {"来电铃声.mp3", m_site.audioBytes(first + 1)},     {"限流主机.mp3", m_site.audioBytes(first + 2)},
        {"一次性地址.mp3", m_site.audioBytes(first + 3)},   {"平安无事.mp3", m_site.audioBytes(first + 6)},
    };
    QCOMPARE(folderContents(folder), expected);  // byte-exact, nothing partial
    // "打开所在目录" finds each row's own file, the one saved beside included; none for a failure.
    QCOMPARE(fs::path(m_program->batch().savedFileOfRow(4)).filename().string(), std::string("来电铃声 (2).mp3"));
    QCOMPARE(fs::path(m_program->batch().savedFileOfRow(1)).filename().string(), std::string("来电铃声.mp3"));
    QCOMPARE(m_program->batch().savedFileOfRow(5), std::string());

    // Each Retry-After was honoured: the next request for that audio came no earlier.
    const std::vector<std::string> log = m_site.requestLog();
    const auto times = m_site.requestTimes();
    const auto asked = m_site.retriesAsked();
    QCOMPARE(asked.size(), size_t(2));
    for (const demo::DemoSite::RetryAsked& ask : asked) {
        const std::string audio = m_site.audioPath(ask.soundId);
        bool retried = false;
        for (size_t i = 0; i < log.size() && !retried; ++i) {
            if (times[i] > ask.answered && log[i].rfind(audio, 0) == 0) {
                retried = true;
                QVERIFY2(times[i] >= ask.notBefore, audio.c_str());
            }
        }
        QVERIFY2(retried, audio.c_str());
    }
    // The one-time address was read again from its page.
    const std::vector<std::string> pages = soundPagesRequested();
    QVERIFY(std::count(pages.begin(), pages.end(), m_site.soundPagePath(first + 3)) >= 2);
    // While it waited the row said so, and the status line gave the reason and the wait.
    QVERIFY(m_rowStatuses[0].count("等待重试"));
    QVERIFY(std::any_of(m_captions.begin(), m_captions.end(), [](const std::string& c) {
        return c.rfind("下载状态：等待重试", 0) == 0 && c.find("503") != std::string::npos &&
               c.find("秒后再试") != std::string::npos;
    }));
    // The lasting failure keeps its reason on the row.
    const QString tip = w.soundList.model()->data(w.soundList.model()->index(5, 3), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("500")), qPrintable(tip));
    QVERIFY(w.soundList.model()->data(w.soundList.model()->index(6, 3), Qt::ToolTipRole).toString() ==
            QStringLiteral("下载完成"));

    // "Retry failed" loads only the failed row's page, and the other rows keep their state.
    m_site.clearRequestLog();
    QVERIFY(!w.retryFailedMenuItem->shortcut().isEmpty());
    w.retryFailedMenuItem->trigger();
    QVERIFY(!w.startButton.isEnabled());
    waitForRunEnd();
    const std::vector<std::string> again = soundPagesRequested();
    QVERIFY(!again.empty());
    for (const std::string& page : again)
        QCOMPARE(page, m_site.soundPagePath(first + 5));
    QCOMPARE(joined(statuses()),
             joined({"下载完成", "下载完成", "下载完成", "下载完成", "下载完成", "下载失败", "下载完成"}));
    QVERIFY(w.soundList.model()
                ->data(w.soundList.model()->index(5, 3), Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("500")));
    QCOMPARE(folderContents(folder), expected);

    // A whole run again costs only the row not saved: the recorded sounds whose files are
    // there are duplicates without a page load. With "skip sounds downloaded before", a
    // recorded sound whose file was moved away is skipped too.
    fs::rename(folder / "平安无事.mp3", m_dir->path() / "moved.mp3");
    expected.erase("平安无事.mp3");
    w.skipRecordedCheck.setChecked(true);
    m_site.clearRequestLog();
    w.startButton.widget()->click();
    waitForRunEnd();
    w.skipRecordedCheck.setChecked(false);
    for (const std::string& page : soundPagesRequested())
        QCOMPARE(page, m_site.soundPagePath(first + 5));
    QCOMPARE(joined(statuses()),
             joined({"文件重复", "文件重复", "文件重复", "文件重复", "文件重复", "下载失败", "文件重复"}));
    QCOMPARE(folderContents(folder), expected);
}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SurvivalWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "survival_window_test.moc"
