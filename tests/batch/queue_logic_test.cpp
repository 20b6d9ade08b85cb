#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "batch/batch_queue.h"
#include "batch/progress_display.h"
#include "batch/safe_file_name.h"
#include "batch/single_download.h"
#include "web/codepage.h"

using namespace rf;

namespace {

std::string a(const char* utf8)
{
    return utf8ToAnsi(utf8);
}

}  // namespace

TEST(QueueTick, HoldsWhileInFlightAndEndsAtOrPastTheEnd)
{
    struct Case {
        bool inFlight;
        int32_t next, rows;
        QueueStep step;
    } cases[] = {
        {true, 1, 5, QueueStep::Hold},      {true, 5, 5, QueueStep::Hold},  // the last row still downloading holds the end too
        {false, 0, 5, QueueStep::LoadNext}, {false, 4, 5, QueueStep::LoadNext}, {false, 5, 5, QueueStep::End},
        {false, 7, 5, QueueStep::End},  // rows deleted under the queue
        {false, 0, 0, QueueStep::End},  // an empty list
    };
    for (const Case& c : cases) {
        const QueueTick tick = decideQueueTick(c.inFlight, c.next, c.rows);
        EXPECT_EQ(tick.step, c.step) << c.inFlight << " " << c.next << "/" << c.rows;
        if (c.step == QueueStep::LoadNext) {
            EXPECT_EQ(tick.row, c.next);
        }
    }
}

TEST(QueueTick, IntervalIsAWholeNumberOfSeconds)
{
    EXPECT_EQ(queueIntervalSeconds("8"), 8);
    EXPECT_EQ(queueIntervalSeconds("1"), 1);
    EXPECT_EQ(queueIntervalSeconds(" 3 "), 3);
    EXPECT_EQ(queueIntervalSeconds("08"), 8);
    EXPECT_EQ(queueIntervalSeconds("86400"), 86400);
    for (const char* refused : {"0", "", "abc", "3s", "1.5", "-2", "86401", "99999999999"})
        EXPECT_FALSE(queueIntervalSeconds(refused)) << refused;
}

TEST(DownloadEvent, OutcomesTellFailuresFromDuplicates)
{
    const auto report = [](bool fileExisted, bool failed, const char* message, bool stopped = false) {
        TaskReport r;
        r.fileExisted = fileExisted;
        r.failed = failed;
        r.message = message;
        r.stopped = stopped;
        return r;
    };
    struct Case {
        TaskReport report;
        TaskOutcome outcome;
        const char* row;
        const char* label;
    } cases[] = {
        {report(false, false, ""), TaskOutcome::Done, "下载完成", "下载状态：等待任务"},
        {report(true, true, "the file exists"), TaskOutcome::Duplicate, "文件重复", "下载状态：文件重复"},
        {report(false, true, "HTTP 404"), TaskOutcome::Failed, "下载失败", "下载状态：下载失败（HTTP 404）"},
        {report(false, true, ""), TaskOutcome::Failed, "下载失败", "下载状态：下载失败"},
        // A stopped task saved nothing: never counted as done, its row can be run again.
        {report(false, false, "", true), TaskOutcome::Stopped, "等待下载", "下载状态：已停止"},
        {report(true, false, "", true), TaskOutcome::Stopped, "等待下载", "下载状态：已停止"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcomeOf(c.report), c.outcome) << c.row;
        EXPECT_EQ(rowStatusFor(c.outcome), a(c.row));
        EXPECT_EQ(outcomeLabelText(c.outcome, c.report.message), a(c.label));
    }
    EXPECT_EQ(runSummaryText(8, 0, 2), a("本轮结束：完成8，重复0，失败2"));
}

TEST(DownloadTaskFill, BatchSettingsAsTheBrowserWouldSend)
{
    DownloadTask task;
    bool called = false;
    fillDownloadTask(&task,
                     {"  http://h/a.mp3?a=1&b=2 ", "/music/LS/", a("铃声.mp3"), a("http://h/sound/1"), "Agent iPad"},
                     [&](int32_t, int64_t, int64_t, int64_t, DownloadTask*) {
                         called = true;
                         return 0;
                     });
    EXPECT_EQ(task.address, "http://h/a.mp3?a=1&b=2");
    EXPECT_EQ(task.stopWait, 1000);
    EXPECT_EQ(task.connections, 5);
    EXPECT_EQ(task.localPath, "/music/LS/铃声.mp3");  // UTF-8 for the file system
    EXPECT_EQ(task.connectTimeout, 5000);
    EXPECT_EQ(task.sendTimeout, 5000);
    EXPECT_EQ(task.receiveTimeout, 10000);
    EXPECT_EQ(task.httpBlockSize, 20000);
    EXPECT_EQ(task.referer, std::optional<std::string>("http://h/sound/1"));
    EXPECT_EQ(task.userAgent, std::optional<std::string>("Agent iPad"));
    ASSERT_TRUE(task.notifyCallback);
    task.notifyCallback(4, 0, 0, 0, &task);
    EXPECT_TRUE(called);

    // A folder typed without "/" is still the folder; a hostile name cannot leave it.
    fillDownloadTask(&task, {"x", "/music/LS", a("../../etc/passwd.mp3"), std::nullopt, std::nullopt}, {});
    EXPECT_EQ(task.localPath, "/music/LS/_.__._etc_passwd.mp3");
    EXPECT_FALSE(task.referer);
    EXPECT_EQ(saveFolderPath("/a/"), "/a/");
    EXPECT_EQ(saveFolderPath("/a"), "/a/");
}

TEST(DownloadTaskFill, NameFromAnAddress)
{
    struct Case {
        const char* address;
        const char* name;
    } cases[] = {
        {"http://h/audio/17100.mp3", "17100.mp3"},
        {"http://h/audio/17100.MP3?sig=a&e=1", "17100.MP3"},
        {"http://h/sound/17100", "17100.mp3"},
        {"http://h/sound/17100/#top", "17100.mp3"},
        {"http://h", "sound.mp3"},
        {"", "sound.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileNameFromAddress(c.address), c.name) << c.address;
    EXPECT_EQ(batchFileNameFor(a("铃声")), a("铃声.mp3"));
    EXPECT_EQ(batchFileNameFor(""), ".mp3");  // the caller names such a row after its address
}

TEST(SafeFileName, Rule)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"铃声 One (remix) [1].mp3", "铃声 One (remix) [1].mp3"},  // unchanged
        {".mp3", ".mp3"},
        {"a/b.mp3", "a_b.mp3"},
        {"a\\b.mp3", "a_b.mp3"},
        {"...mp3", "__.mp3"},
        {"a..b.mp3", "a_.b.mp3"},
        {"..", "_."},
        {".", "_"},
        {"tab\there\n.mp3", "tab_here_.mp3"},
        {"del\x7f.mp3", "del_.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFileName(a(c.in)), a(c.out)) << c.in;

    // A trail byte 0x5C inside a double-byte character is not a separator.
    const std::string dbcs = "\x95\x5c.mp3";
    EXPECT_EQ(safeFileName(dbcs), dbcs);
}

TEST(SafeFileName, LongNamesKeepExtensionAndCharacters)
{
    std::string name;
    for (int i = 0; i < 120; ++i)
        name += a("铃");
    name += ".mp3";
    const std::string safe = safeFileName(name);
    EXPECT_LE(safe.size(), kSafeFileNameMax);
    EXPECT_EQ(safe.substr(safe.size() - 4), ".mp3");
    EXPECT_EQ((safe.size() - 4) % 2, 0u);  // no double-byte character cut in half
    EXPECT_EQ(safe.substr(0, safe.size() - 4), name.substr(0, safe.size() - 4));
    EXPECT_LE(ansiToUtf8(safe).size(), 240u);

    const std::string exact(kSafeFileNameMax, 'x');
    EXPECT_EQ(safeFileName(exact), exact);
    EXPECT_EQ(safeFileName(exact + "y").size(), kSafeFileNameMax);
}

TEST(Progress, PositionRounding)
{
    struct Case {
        double done, total;
        int32_t position;
    } cases[] = {
        {0, 1000, 0},      {1000, 1000, 100}, {5, 1000, 1},  // 0.5 rounds away from zero
        {4, 1000, 0},                                        // 0.4
        {995, 1000, 100},                                    // 99.5
        {994, 1000, 99},   {0, 0, 0},                        // NaN before any size
        {100, 0, 0},                                         // infinity
        {2000, 1000, 200},                                   // a later file measured against the previous size
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
    EXPECT_EQ(roundToInt32(-2.5), -3);
    EXPECT_EQ(roundToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundToInt32(1e12), 0);
}

TEST(Progress, SpeedCountsTheBytesOfTheLastSecond)
{
    // 4 KiB every other 100 ms tick: 20 KiB/s, not 0 and 40 in turn.
    SpeedAverage alternating;
    EXPECT_EQ(alternating.bytesPerSecond(0), 0.0);
    alternating.start();
    for (int64_t t = 100; t <= 3000; t += 100)
        alternating.add(t, (t / 100) % 2 ? 4096 : 0);
    EXPECT_DOUBLE_EQ(alternating.bytesPerSecond(3000), 20480.0);

    // Steady 2 KiB per tick: the figure rises over the first second as the bytes come, then
    // reads 20 KiB/s; late ticks under load count what they brought.
    SpeedAverage steady;
    steady.start();
    steady.add(100, 2048);
    EXPECT_DOUBLE_EQ(steady.bytesPerSecond(100), 2048.0);
    for (int64_t t = 200; t <= 5000; t += 100) {
        steady.add(t, 2048);
        if (t >= 1000) {
            EXPECT_DOUBLE_EQ(steady.bytesPerSecond(t), 20480.0) << t;
        }
    }
    steady.add(5400, 8192);
    EXPECT_DOUBLE_EQ(steady.bytesPerSecond(5400), 20480.0);

    // A short file, whole between two ticks: the bytes it brought, not its size over a
    // tick; held for a second after the end without wasting away, then 0.
    SpeedAverage shortFile;
    shortFile.start();
    shortFile.add(1100, 0);
    shortFile.finish(1150, 30720);
    for (int64_t t : {1150, 1400, 1900, 2100})
        EXPECT_DOUBLE_EQ(shortFile.bytesPerSecond(t), 30720.0) << t;
    EXPECT_EQ(shortFile.bytesPerSecond(2150), 0.0);
    EXPECT_FALSE(shortFile.running());

    // A transfer that stalls reads 0 a second after its last byte.
    SpeedAverage stalled;
    stalled.start();
    stalled.add(100, 10240);
    for (int64_t t = 200; t <= 1000; t += 100) {
        stalled.add(t, 0);
        EXPECT_DOUBLE_EQ(stalled.bytesPerSecond(t), 10240.0) << t;
    }
    stalled.add(1100, 0);
    EXPECT_EQ(stalled.bytesPerSecond(1100), 0.0);

    // Nothing started, nothing ended: 0.
    SpeedAverage idle;
    EXPECT_EQ(idle.bytesPerSecond(5000), 0.0);
    idle.finish(5000, 0);
    EXPECT_EQ(idle.bytesPerSecond(5000), 0.0);
}

TEST(Progress, SpeedFigureAndCaptions)
{
    EXPECT_EQ(speedFigure(0), "0");
    EXPECT_EQ(speedFigure(511), "0");
    EXPECT_EQ(speedFigure(512), "1");
    EXPECT_EQ(speedFigure(1535), "1");
    EXPECT_EQ(speedFigure(1536), "2");
    EXPECT_EQ(speedFigure(102400), "100");
    EXPECT_EQ(speedLabelText("12"), a("下载速度：12KB/秒"));
    EXPECT_EQ(downloadingRowText("3"), a("正在下载 - 第3行 任务"));
    EXPECT_EQ(startMessageText("08"), a("正在加载下载器并缓冲任务,间隔:08秒,开始下载！"));
    EXPECT_EQ(currentNameText(a("歌.mp3")), a("当前正在下载铃声(名称)：歌.mp3"));
}

TEST(SingleDownload, AskBeforeClearingAndTitleName)
{
    EXPECT_FALSE(singleDownloadAsks(0));
    EXPECT_FALSE(singleDownloadAsks(1));
    EXPECT_TRUE(singleDownloadAsks(2));
    struct Case {
        const char* page;
        const char* name;
    } cases[] = {
        {"<html><title>好歌-echo回声</title>", "好歌.mp3"},
        {"<title>Tom &amp; Jerry  <b>x</b>-echo回声</title>", "Tom & Jerry x.mp3"},
        // No title: empty, so the caller names the file after its audio file.
        {"<TITLE>x-echo回声</TITLE>", ""},  // letter case counts
        {"<title>no suffix</title>", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleFileNameFromPage(a(c.page)), a(c.name)) << c.page;
}
