// The batch core without a window or a browser: an in-memory list, a host that keeps every
// report, timers on QTimers, the real download engine, real files in a temporary folder, and
// sound pages read over HTTP from a demo site started here (the audio address is the one the
// site's page script would write).
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/background_fetch.h"
#include "app/ui_dispatch.h"
#include "batch/batch.h"
#include "batch/batch_queue.h"
#include "batch/download_record.h"
#include "demo_catalogue.h"
#include "demo_site.h"
#include "download/download_engine.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "support/texts.h"
#include "web/codepage.h"

using namespace rf;
using rf::test::folderContents;
using rf::test::a;
using rf::test::u;
using rf::test::joined;
namespace fs = std::filesystem;

namespace {

// The list, with every status each row took in order (UTF-8).
class MemoryRows : public BatchRows {
public:
    std::vector<SessionRow> rows;
    uint64_t shape = 0;
    std::vector<std::pair<int32_t, std::string>> statusLog;

    int32_t rowCount() const override { return int32_t(rows.size()); }
    uint64_t shapeVersion() const override { return shape; }
    std::string number(int32_t row) const override { return std::to_string(row + 1); }
    std::string name(int32_t row) const override { return rows.at(size_t(row)).name; }
    std::string address(int32_t row) const override { return rows.at(size_t(row)).address; }
    std::string status(int32_t row) const override { return rows.at(size_t(row)).status; }
    std::string reason(int32_t row) const override { return rows.at(size_t(row)).reason; }
    void setStatus(int32_t row, const std::string& status) override
    {
        rows.at(size_t(row)).status = status;
        statusLog.emplace_back(row, u(status));
    }
    void setReason(int32_t row, const std::string& reason) override { rows.at(size_t(row)).reason = reason; }
    void replaceAll(const std::vector<SessionRow>& replacement) override
    {
        rows = replacement;
        ++shape;
    }

    std::vector<std::string> statuses() const
    {
        std::vector<std::string> all;
        for (const SessionRow& row : rows)
            all.push_back(u(row.status));
        return all;
    }
    int timesRowRead(int32_t row, const std::string& status) const
    {
        return int(std::count(statusLog.begin(), statusLog.end(), std::make_pair(row, status)));
    }
};

// Keeps every report of the batch (texts in UTF-8), and the batch's interval at each one.
class RecordingHost : public BatchHost {
public:
    std::string interval = "1";
    std::string saveDir;  // system text, ends with "/"
    const Batch* batch = nullptr;

    std::vector<std::string> statusTexts, speedTexts, messages;
    std::vector<std::pair<BatchProblem, std::string>> problems;
    std::vector<bool> running, single;
    std::vector<int32_t> rowsStarted, intervalsInForce, intervalsSeen;
    std::vector<std::pair<int32_t, std::string>> filesSaved;
    std::vector<std::tuple<int, int, int>> runEnds;

    std::string intervalText() const override { return interval; }
    std::string saveDirText() const override { return saveDir; }
    bool skipRecorded() const override { return false; }
    void intervalInForce(int32_t seconds) override { intervalsInForce.push_back(seconds); }
    void statusText(const std::string& text) override
    {
        statusTexts.push_back(u(text));
        seeInterval();
    }
    void currentSound(const std::string&) override { }
    void speedText(const std::string& caption) override { speedTexts.push_back(u(caption)); }
    void progress(int32_t position, int64_t, double) override { QVERIFY(position >= 0 && position <= 100); }
    void runningChanged(bool on) override { running.push_back(on); }
    void singleAvailable(bool available) override { single.push_back(available); }
    void message(const std::string& text) override { messages.push_back(u(text)); }
    void problem(BatchProblem which, const std::string& text) override
    {
        problems.emplace_back(which, u(text));
        seeInterval();
    }
    void rowStarted(int32_t row) override { rowsStarted.push_back(row); }
    void fileSaved(int32_t row, const std::string& utf8Path) override { filesSaved.emplace_back(row, utf8Path); }
    void runEnded(int done, int duplicate, int failed) override { runEnds.emplace_back(done, duplicate, failed); }

private:
    // The pace changes only together with a report, so every interval in force is seen.
    void seeInterval()
    {
        if (batch)
            intervalsSeen.push_back(batch->intervalMs);
    }
};

class QtBatchTimer : public BatchTimer {
public:
    explicit QtBatchTimer(std::function<void()> tick) { QObject::connect(&m_timer, &QTimer::timeout, std::move(tick)); }
    void setPeriod(int milliseconds) override
    {
        if (milliseconds > 0)
            m_timer.start(milliseconds);
        else
            m_timer.stop();
    }
    int period() const override { return m_timer.isActive() ? m_timer.interval() : 0; }

private:
    QTimer m_timer;
};

// Reads a sound page over plain HTTP, as the site serves it, and answers with the audio
// address the page's script would write; a page that answers an error status fails as a
// browser's load would.
class DemoPages : public SoundPageSource {
public:
    explicit DemoPages(const demo::DemoSite& site) : m_site(site) { }
    std::vector<std::string> reads;  // the addresses asked for, in order
    // Pages whose answer is kept back until release(): a row stays in flight for as long as
    // the test needs, whatever the machine's speed.
    std::set<std::string> holding;
    std::vector<std::function<void()>> held;
    void release()
    {
        holding.clear();
        for (std::function<void()>& answer : std::exchange(held, {}))
            QTimer::singleShot(0, std::move(answer));
    }

    void read(const std::string& ansiAddress, Done done) override
    {
        reads.push_back(ansiAddress);
        const std::string address = ansiAddress;
        fetchInBackground(m_slot, address, [this, address, done = std::move(done)](const PageFetch& page) {
            AudioPageResult result;
            result.pageAddress = address;
            if (page.ok) {
                const size_t at = address.rfind("/sound/");
                const int id = at == std::string::npos ? -1 : std::atoi(address.c_str() + at + 7);
                result.found = id > 0;
                result.audioAddress = m_site.baseUrl() + m_site.audioPath(id);
            } else {
                result.failure = page.status >= 400 ? PageFailure::HttpStatus : PageFailure::ConnectionRefused;
                result.httpCode = int(page.status);
                result.reason = page.error;
            }
            if (holding.count(address)) {
                held.push_back([done, result] { done(result); });
                return;
            }
            // Never from inside read(): the batch hears back through the event loop.
            QTimer::singleShot(0, [done, result] { done(result); });
        });
    }
    void cancel() override { m_slot.cancel(); }

private:
    const demo::DemoSite& m_site;
    FetchSlot m_slot;
};

// One front end of the batch: list, host, timers, page source and the batch itself.
struct Front {
    Front(DownloadEngine& engine, const demo::DemoSite& site, const std::string& dataDir, const fs::path& saveFolder)
        : pages(site)
    {
        host.saveDir = a(saveFolder.string() + "/");
        batch = std::make_unique<Batch>(engine, rows, host, BatchTimers{queue, progress, speed}, pages,
                                        BatchConfig{dataDir});
        host.batch = batch.get();
    }
    ~Front()
    {
        // The batch goes first: it may still speak to its front end while it ends.
        batch.reset();
    }

    MemoryRows rows;
    RecordingHost host;
    QtBatchTimer queue{[this] { batch->queueTick(); }};
    QtBatchTimer progress{[this] { batch->progressTick(); }};
    QtBatchTimer speed{[this] { batch->speedTick(); }};
    DemoPages pages;
    std::unique_ptr<Batch> batch;
};

}  // namespace

class BatchCoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aCategoryIsSavedRowByRowInOrder();
    void startRefusesBadIntervalsAndEmptyLists();
    void stopThenStartResumesAfterTheLastRow();
    void namesTheSafeFormChangesAreSavedOnceAndRecorded();
    void stopGivesUpAWaitingRetry();
    void aRefusedWaitSlowsNothing();
    void passingFailuresAreRetriedAndALastingOneKeepsItsReason();
    void anInterruptedRunIsContinuedAsItWas();
    void aFailureAfterStopIsGivenBack();
    void aRowRunAgainIsSavedAsWaitingWhileItsPageIsRead();

private:
    // The first `count` sounds of the demo site's default category, as rows waiting.
    std::vector<const demo::DemoSound*> firstCategorySounds(size_t count);
    std::string page(int soundId) const { return m_site->baseUrl() + m_site->soundPagePath(soundId); }
    void setRows(Front& front, const std::vector<std::pair<int, std::string>>& sounds);
    std::vector<std::string> requestsFor(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& target : m_site->requestLog())
            if (target.rfind(prefix, 0) == 0)
                found.push_back(target);
        return found;
    }
    // Until the run has ended `runs` times and the engine holds no task.
    void waitForRunEnd(Front& front, size_t runs, int timeoutMs = 120000)
    {
        QTRY_COMPARE_WITH_TIMEOUT(front.host.runEnds.size(), runs, timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_engine, 0), 30000);
        QVERIFY(!front.batch->busy());
        QCOMPARE(front.host.single.back(), true);
    }

    std::unique_ptr<demo::DemoSite> m_site;
    std::unique_ptr<test::TempDir> m_dir;
    std::string m_dataDir;
    fs::path m_saveFolder;
    std::unique_ptr<DownloadEngine> m_engine;
    std::unique_ptr<Front> m_front;
};

void BatchCoreTest::init()
{
    // A site of its own for each case: its sounds that fail once fail again.
    demo::DemoSiteOptions options;
    options.edges = true;
    options.survival = true;
    m_site = std::make_unique<demo::DemoSite>(options);
    QVERIFY(m_site->start());
    m_dir = std::make_unique<test::TempDir>();
    m_dataDir = (m_dir->path() / "data").string();
    m_saveFolder = m_dir->path() / "saved";
    fs::create_directories(m_saveFolder);
    m_engine = std::make_unique<DownloadEngine>();
    m_front = std::make_unique<Front>(*m_engine, *m_site, m_dataDir, m_saveFolder);
}

void BatchCoreTest::cleanup()
{
    destroyEngine(*m_engine);
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_engine, 0), 30000);
    m_front.reset();
    m_engine.reset();
    m_site->stop();
    m_site.reset();
    m_dir.reset();
}

void BatchCoreTest::setRows(Front& front, const std::vector<std::pair<int, std::string>>& sounds)
{
    std::vector<SessionRow> rows;
    for (const auto& [id, status] : sounds) {
        const demo::DemoSound* sound = m_site->findSound(id);
        QVERIFY(sound);
        rows.push_back({a(sound->name), a(page(id)), a(status), {}});
    }
    front.rows.replaceAll(rows);
    front.batch->listReplaced();
}

std::vector<const demo::DemoSound*> BatchCoreTest::firstCategorySounds(size_t count)
{
    std::vector<const demo::DemoSound*> sounds;
    for (const demo::DemoCategory* category : m_site->homeCategories())
        if (category->path == "/channel/1")
            for (size_t i = 0; i < count && i < category->sounds.size(); ++i)
                sounds.push_back(&category->sounds[i]);
    std::vector<std::pair<int, std::string>> rows;
    for (const demo::DemoSound* sound : sounds)
        rows.emplace_back(sound->id, "等待下载");
    setRows(*m_front, rows);
    return sounds;
}

void BatchCoreTest::aCategoryIsSavedRowByRowInOrder()
{
    Front& f = *m_front;
    const std::vector<const demo::DemoSound*> sounds = firstCategorySounds(4);
    QCOMPARE(sounds.size(), size_t(4));

    f.batch->start();
    QCOMPARE(f.host.running, std::vector<bool>{true});
    waitForRunEnd(f, 1);

    // Each row in turn: downloading, then done, before the next one starts.
    std::vector<std::pair<int32_t, std::string>> wantLog;
    std::vector<std::string> wantPages, wantAudio;
    std::map<std::string, std::string> wantFiles;
    std::vector<std::pair<int32_t, std::string>> wantSaved;
    for (int32_t row = 0; row < 4; ++row) {
        const demo::DemoSound& sound = *sounds[size_t(row)];
        wantLog.emplace_back(row, "正在下载");
        wantLog.emplace_back(row, "下载完成");
        wantPages.push_back(m_site->soundPagePath(sound.id));
        wantAudio.push_back(m_site->audioPath(sound.id));
        wantFiles[sound.name + ".mp3"] = m_site->audioBytes(sound.id);
        wantSaved.emplace_back(row, (m_saveFolder / (sound.name + ".mp3")).string());
    }
    QCOMPARE(f.rows.statusLog, wantLog);
    QCOMPARE(f.host.rowsStarted, (std::vector<int32_t>{0, 1, 2, 3}));
    QCOMPARE(joined(requestsFor("/sound/")), joined(wantPages));
    QCOMPARE(joined(requestsFor("/audio/")), joined(wantAudio));
    QCOMPARE(folderContents(m_saveFolder), wantFiles);  // byte-exact, nothing partial
    QCOMPARE(f.host.filesSaved, wantSaved);
    QCOMPARE(f.host.runEnds, (std::vector<std::tuple<int, int, int>>{{4, 0, 0}}));
    QCOMPARE(f.host.running, (std::vector<bool>{true, false}));
    QCOMPARE(f.host.statusTexts.front(), std::string("正在加载下载器并缓冲任务,间隔:1秒,开始下载！"));
    QCOMPARE(f.host.statusTexts.back(), std::string("本轮结束：完成4，重复0，失败0"));
    QVERIFY(f.host.messages.empty());
    QCOMPARE(f.queue.period(), 0);
}

void BatchCoreTest::startRefusesBadIntervalsAndEmptyLists()
{
    Front& f = *m_front;
    firstCategorySounds(2);
    for (const char* interval : {"0", "abc", "", "1.5", "-2", "86401"}) {
        f.host.messages.clear();
        f.host.interval = interval;
        f.batch->start();
        QCOMPARE(f.host.messages, std::vector<std::string>{"下载间隔须为不小于 1 的整数秒数，请重新填写。"});
        QVERIFY2(!f.batch->isRunning(), interval);
    }
    f.rows.replaceAll({});
    f.batch->listReplaced();
    f.host.messages.clear();
    f.host.interval = "1";
    f.batch->start();
    QVERIFY(f.host.messages.empty());
    QCOMPARE(f.host.statusTexts.back(), std::string("下载状态：铃声列表为空，请先双击分类载入铃声"));
    QVERIFY(!f.batch->isRunning());
    // Nothing started, nothing asked of the site.
    QVERIFY(f.host.running.empty());
    QCOMPARE(f.queue.period(), 0);
    QVERIFY(f.pages.reads.empty());
    QVERIFY(m_site->requestLog().empty());
}

void BatchCoreTest::stopThenStartResumesAfterTheLastRow()
{
    Front& f = *m_front;
    const std::vector<const demo::DemoSound*> sounds = firstCategorySounds(5);
    QCOMPARE(sounds.size(), size_t(5));
    f.pages.holding.insert(f.rows.address(2));
    f.batch->start();
    QTRY_COMPARE_WITH_TIMEOUT(f.pages.held.size(), size_t(1), 60000);
    f.batch->stop();
    QCOMPARE(f.host.running.back(), false);
    QCOMPARE(f.queue.period(), 0);
    QCOMPARE(f.host.speedTexts.back(), std::string("下载速度：0KB/秒"));
    // The row in flight still finishes; the next one waits for a new start.
    QVERIFY(f.batch->busy());
    f.pages.release();
    QTRY_COMPARE_WITH_TIMEOUT(u(f.rows.status(2)), std::string("下载完成"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_engine, 0), 30000);
    QVERIFY(!f.batch->busy());
    QCOMPARE(joined(f.rows.statuses()), joined({"下载完成", "下载完成", "下载完成", "等待下载", "等待下载"}));
    QVERIFY(f.host.runEnds.empty());

    m_site->clearRequestLog();
    f.batch->start();
    waitForRunEnd(f, 1);
    QCOMPARE(joined(requestsFor("/sound/")),
             joined({m_site->soundPagePath(sounds[3]->id), m_site->soundPagePath(sounds[4]->id)}));
    std::map<std::string, std::string> wantFiles;
    for (const demo::DemoSound* sound : sounds)
        wantFiles[sound->name + ".mp3"] = m_site->audioBytes(sound->id);
    QCOMPARE(folderContents(m_saveFolder), wantFiles);
    QCOMPARE(joined(f.rows.statuses()), joined(std::vector<std::string>(5, "下载完成")));
}

void BatchCoreTest::namesTheSafeFormChangesAreSavedOnceAndRecorded()
{
    Front& f = *m_front;
    const int love = demo::kFirstEdgeSoundId, twentyFourSeven = demo::kFirstEdgeSoundId + 1;
    setRows(f, {{love, "等待下载"}, {twentyFourSeven, "等待下载"}});
    f.batch->start();
    waitForRunEnd(f, 1);
    QCOMPARE(joined(f.rows.statuses()), joined({"下载完成", "下载完成"}));

    // Each sound once, byte-exact, under a name of the save folder's own; the record gives
    // each row its own file.
    const std::map<std::string, std::string> files = folderContents(m_saveFolder);
    QCOMPARE(files.size(), size_t(2));
    QCOMPARE(f.host.filesSaved.size(), size_t(2));
    for (int32_t row : {0, 1}) {
        const std::string path = f.batch->savedFileOfRow(row);
        QCOMPARE(path, f.host.filesSaved[size_t(row)].second);
        QCOMPARE(fs::path(path).parent_path(), m_saveFolder);
        QCOMPARE(files.at(fs::path(path).filename().string()), m_site->audioBytes(love + row));
        QVERIFY(f.batch->record);
        const std::vector<std::string> recorded = f.batch->record->filesOf(f.rows.address(row));
        QCOMPARE(recorded.size(), size_t(1));
        QCOMPARE(u(recorded.front()), path);
    }

    // A second run, at an interval far longer than the test waits for it, settles both from
    // the record: no page read, no file fetched, no interval waited for a request never made.
    m_site->clearRequestLog();
    const size_t reads = f.pages.reads.size();
    f.rows.statusLog.clear();
    f.host.interval = "600";
    f.batch->start();
    waitForRunEnd(f, 2, 60000);
    QCOMPARE(f.rows.statusLog, (std::vector<std::pair<int32_t, std::string>>{{0, "文件重复"}, {1, "文件重复"}}));
    QCOMPARE(f.host.runEnds.back(), std::make_tuple(0, 2, 0));
    QCOMPARE(f.pages.reads.size(), reads);
    QVERIFY(m_site->requestLog().empty());
    QCOMPARE(folderContents(m_saveFolder), files);
}

void BatchCoreTest::stopGivesUpAWaitingRetry()
{
    Front& f = *m_front;
    const int plain = demo::kFirstEdgeSoundId + 4, busy = demo::kFirstEdgeSoundId + 7;
    setRows(f, {{plain, "等待下载"}, {busy, "等待下载"}});
    f.batch->start();
    QTRY_VERIFY_WITH_TIMEOUT(f.rows.timesRowRead(1, "等待重试") == 1, 60000);
    f.batch->stop();
    // At once: the row can be run later, the single download is free, nothing is in flight.
    QCOMPARE(joined(f.rows.statuses()), joined({"下载完成", "等待下载"}));
    QVERIFY(!f.batch->busy());
    QVERIFY(!f.batch->isRunning());
    QCOMPARE(f.host.running.back(), false);
    QCOMPARE(f.host.single.back(), true);
    QCOMPARE(f.queue.period(), 0);
    const size_t reads = f.pages.reads.size();
    const size_t pages = requestsFor(m_site->soundPagePath(busy)).size();
    const size_t files = requestsFor(m_site->audioPath(busy)).size();
    // The server asked for 3 s: twice that passes without a request for the row.
    QTest::qWait(6500);
    QCOMPARE(f.pages.reads.size(), reads);
    QCOMPARE(requestsFor(m_site->soundPagePath(busy)).size(), pages);
    QCOMPARE(requestsFor(m_site->audioPath(busy)).size(), files);
    QCOMPARE(joined(f.rows.statuses()), joined({"下载完成", "等待下载"}));
    QVERIFY(f.host.runEnds.empty());

    // A new start goes on with the row that was given up, not the one before it.
    f.batch->start();
    QTRY_COMPARE_WITH_TIMEOUT(f.pages.reads.size(), reads + 1, 30000);
    QCOMPARE(u(f.pages.reads.back()), page(busy));
    // It waits again; Stop gives that wait up as well, and the engine is left idle.
    QTRY_VERIFY_WITH_TIMEOUT(f.rows.timesRowRead(1, "等待重试") == 2, 60000);
    f.batch->stop();
    QVERIFY(!f.batch->busy());
    QCOMPARE(f.rows.statuses().back(), std::string("等待下载"));
}

void BatchCoreTest::aRefusedWaitSlowsNothing()
{
    Front& f = *m_front;
    const int askADay = demo::kFirstEdgeSoundId + 3, plain = demo::kFirstEdgeSoundId + 4;
    setRows(f, {{askADay, "等待下载"}, {plain, "等待下载"}, {plain + 1, "等待下载"}});
    f.batch->start();
    waitForRunEnd(f, 1);
    QCOMPARE(joined(f.rows.statuses()), joined({"下载失败", "下载完成", "下载完成"}));
    // Failed at its first answer, saying why, without a wait.
    QCOMPARE(u(f.rows.reason(0)), std::string("服务器要求等待86400秒，超过5分钟"));
    QCOMPARE(f.rows.timesRowRead(0, "等待重试"), 0);
    QCOMPARE(requestsFor(m_site->audioPath(askADay)).size(), size_t(1));
    QCOMPARE(f.host.runEnds.back(), std::make_tuple(2, 0, 1));
    // The queue's interval stayed the user's all along, and no slowdown was said.
    QVERIFY(!f.host.intervalsSeen.empty());
    QCOMPARE(*std::max_element(f.host.intervalsSeen.begin(), f.host.intervalsSeen.end()), 1000);
    for (const auto& [which, text] : f.host.problems)
        QVERIFY2(which != BatchProblem::Slowdown || text.empty(), text.c_str());
}

void BatchCoreTest::passingFailuresAreRetriedAndALastingOneKeepsItsReason()
{
    Front& f = *m_front;
    struct Case {
        int id;
        const char* status;
        int waits;     // times the row read "等待重试"
        size_t pages;  // reads of its sound page
        size_t files;  // requests for its audio
        const char* reasonHas;
    };
    const std::vector<Case> cases{
        {demo::kFirstSurvivalSoundId, "下载完成", 1, 2, 2, ""},         // 忙碌主机: 503 once
        {demo::kFirstEdgeSoundId + 2, "下载完成", 2, 3, 1, ""},         // 页面繁忙: its page 503 twice
        {demo::kFirstSurvivalSoundId + 5, "下载失败", 3, 4, 4, "500"},  // 一直出错: 500 for good
    };
    std::vector<std::pair<int, std::string>> sounds;
    for (const Case& c : cases)
        sounds.emplace_back(c.id, "等待下载");
    setRows(f, sounds);
    f.batch->start();
    waitForRunEnd(f, 1, 180000);

    std::map<std::string, std::string> wantFiles;
    for (size_t row = 0; row < cases.size(); ++row) {
        const Case& c = cases[row];
        const std::string name = m_site->findSound(c.id)->name;
        QCOMPARE(u(f.rows.status(int32_t(row))), std::string(c.status));
        QCOMPARE(f.rows.timesRowRead(int32_t(row), "等待重试"), c.waits);
        QCOMPARE(requestsFor(m_site->soundPagePath(c.id)).size(), c.pages);
        QCOMPARE(requestsFor(m_site->audioPath(c.id)).size(), c.files);
        const std::string reason = u(f.rows.reason(int32_t(row)));
        if (*c.reasonHas)
            QVERIFY2(reason.find(c.reasonHas) != std::string::npos, reason.c_str());
        else
            QVERIFY2(reason.empty(), reason.c_str());
        if (std::string(c.status) == "下载完成")
            wantFiles[name + ".mp3"] = m_site->audioBytes(c.id);
    }
    QCOMPARE(folderContents(m_saveFolder), wantFiles);
    QCOMPARE(f.host.runEnds.back(), std::make_tuple(2, 0, 1));
    // While a row waited the status line gave the reason and the wait.
    QVERIFY(std::any_of(f.host.statusTexts.begin(), f.host.statusTexts.end(), [](const std::string& text) {
        return text.rfind("下载状态：等待重试", 0) == 0 && text.find("503") != std::string::npos &&
               text.find("秒后再试") != std::string::npos;
    }));
}

void BatchCoreTest::anInterruptedRunIsContinuedAsItWas()
{
    const int plain = demo::kFirstEdgeSoundId + 4, busy = demo::kFirstEdgeSoundId + 7;
    Front& first = *m_front;
    // A run over the failed rows, ended while its busy row waits to be tried again.
    setRows(first, {{plain, "下载失败"}, {busy, "下载失败"}, {plain + 1, "等待下载"}, {plain + 2, "下载失败"}});
    const std::vector<SessionRow> listed = first.rows.rows;
    QVERIFY(first.batch->openSession(QString::fromStdString(m_dataDir)) == std::nullopt);
    first.batch->retryFailed();
    QTRY_VERIFY_WITH_TIMEOUT(first.rows.timesRowRead(1, "等待重试") == 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_engine, 0), 30000);
    m_front.reset();

    // Another front end on the same folder, whose own interval says otherwise.
    m_site->clearRequestLog();
    m_front = std::make_unique<Front>(*m_engine, *m_site, m_dataDir, m_saveFolder);
    Front& second = *m_front;
    second.host.interval = "8";
    const auto opened = second.batch->openSession(QString::fromStdString(m_dataDir));
    QVERIFY(opened);
    QCOMPARE(opened->second, 1);
    QCOMPARE(opened->first.run, (RunFacts{RunMode::FailedOnly, 1000}));
    QCOMPARE(second.rows.rowCount(), 4);
    for (int32_t row = 0; row < 4; ++row) {
        QCOMPARE(second.rows.name(row), listed[size_t(row)].name);
        QCOMPARE(second.rows.address(row), listed[size_t(row)].address);
    }
    // The row that waited starts over.
    QCOMPARE(joined(second.rows.statuses()), joined({"下载完成", "等待下载", "等待下载", "下载失败"}));

    // At once, with the row it stopped at, in its mode and at its interval.
    second.batch->continueSession(opened->second);
    QVERIFY(second.batch->isRunning());
    QCOMPARE(second.batch->onlyFailed, true);
    QCOMPARE(second.batch->askedIntervalMs, 1000);
    QCOMPARE(second.host.intervalsInForce, std::vector<int32_t>{1});
    QCOMPARE(second.host.rowsStarted, std::vector<int32_t>{1});
    QCOMPARE(second.pages.reads, std::vector<std::string>{a(page(busy))});

    // The busy row fails for good; then only the failed row after it runs.
    waitForRunEnd(second, 1, 180000);
    QCOMPARE(joined(second.rows.statuses()), joined({"下载完成", "下载失败", "等待下载", "下载完成"}));
    QVERIFY(requestsFor(m_site->soundPagePath(plain)).empty());
    QVERIFY(requestsFor(m_site->soundPagePath(plain + 1)).empty());
    QCOMPARE(second.host.runEnds.back(), std::make_tuple(1, 0, 1));
}

void BatchCoreTest::aFailureAfterStopIsGivenBack()
{
    // Stopped while the row's page is read; its file then answers "busy": no retry may follow.
    Front& f = *m_front;
    const int busy = demo::kFirstEdgeSoundId + 7;
    setRows(f, {{busy, "等待下载"}});
    f.pages.holding.insert(f.rows.address(0));
    f.batch->start();
    QTRY_COMPARE_WITH_TIMEOUT(f.pages.held.size(), size_t(1), 60000);
    f.batch->stop();
    f.pages.release();
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(m_site->audioPath(busy)).size(), size_t(1), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.batch->busy(), 60000);
    QCOMPARE(u(f.rows.status(0)), std::string("等待下载"));
    QCOMPARE(f.host.single.back(), true);
    // The server asked for 3 s: twice that passes without another request.
    QTest::qWait(6500);
    QCOMPARE(requestsFor(m_site->audioPath(busy)).size(), size_t(1));
    QCOMPARE(u(f.rows.status(0)), std::string("等待下载"));
}

void BatchCoreTest::aRowRunAgainIsSavedAsWaitingWhileItsPageIsRead()
{
    const int plain = demo::kFirstEdgeSoundId + 4;
    Front& first = *m_front;
    setRows(first, {{plain, "下载失败"}, {plain + 1, "下载失败"}, {plain + 2, "等待下载"}});
    QVERIFY(first.batch->openSession(QString::fromStdString(m_dataDir)) == std::nullopt);
    first.pages.holding.insert(first.rows.address(1));
    first.batch->retryFailed();
    QTRY_COMPARE_WITH_TIMEOUT(first.pages.held.size(), size_t(1), 60000);
    // The program ends while the failed row run again has its page read.
    QTRY_VERIFY_WITH_TIMEOUT(waitForIdle(*m_engine, 0), 30000);
    m_front.reset();

    m_site->clearRequestLog();
    m_front = std::make_unique<Front>(*m_engine, *m_site, m_dataDir, m_saveFolder);
    Front& second = *m_front;
    const auto opened = second.batch->openSession(QString::fromStdString(m_dataDir));
    QVERIFY(opened);
    QCOMPARE(opened->second, 1);
    QCOMPARE(joined(second.rows.statuses()), joined({"下载完成", "等待下载", "等待下载"}));
    second.batch->continueSession(opened->second);
    waitForRunEnd(second, 1);
    // The row cut short is run; the row the failed-only run never meant to run is not.
    QCOMPARE(joined(second.rows.statuses()), joined({"下载完成", "下载完成", "等待下载"}));
    QVERIFY(requestsFor(m_site->soundPagePath(plain + 2)).empty());
}

int main(int argc, char** argv)
{
    // Each download is sent with the browser profile's user agent, so the profile must be
    // able to start: Qt WebEngine needs a GUI application with shared GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    initUiDispatch();
    BatchCoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "batch_core_test.moc"
