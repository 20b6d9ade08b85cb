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

TEST(QueueTick, HoldsAdvancesAndEnds)
{
    struct Case {
        const char* status;
        int32_t row, rows;
        QueueStep step;
        int32_t newRow;
    } cases[] = {
        {"正在下载", 0, 5, QueueStep::Hold, 0},
        {"等待下载", 0, 5, QueueStep::LoadNext, 1},
        {"下载完成", 3, 5, QueueStep::LoadNext, 4},
        {"文件重复", 4, 5, QueueStep::End, 1},
        {"下载完成", 0, 1, QueueStep::End, 1},      // one row: the first tick ends
        {"", 7, 5, QueueStep::LoadNext, 8},          // beyond the end: only equality ends
        {"正在下载 ", 2, 5, QueueStep::LoadNext, 3}, // exact match only
    };
    for (const Case& c : cases) {
        const QueueTick tick = decideQueueTick(a(c.status), c.row, c.rows);
        EXPECT_EQ(tick.step, c.step) << c.status << " row " << c.row;
        EXPECT_EQ(tick.currentRow, c.newRow) << c.status << " row " << c.row;
    }
}

TEST(QueueTick, IntervalFromText)
{
    EXPECT_EQ(queueIntervalMs("8"), 8000);
    EXPECT_EQ(queueIntervalMs("1"), 1000);
    EXPECT_EQ(queueIntervalMs("3s"), 3000);
    EXPECT_EQ(queueIntervalMs("abc"), 0);
    EXPECT_EQ(queueIntervalMs(""), 0);
    EXPECT_EQ(queueIntervalMs("0"), 0);
}

TEST(DownloadEvent, StatusDecisions)
{
    const DownloadEventAction exists = decideDownloadEvent(kEventFileExists, 0, "");
    EXPECT_EQ(exists.answer, 1);
    EXPECT_FALSE(exists.rowStatus || exists.statusLabel || exists.totalLength);

    const DownloadEventAction size = decideDownloadEvent(kEventFileSize, 123456, "");
    EXPECT_EQ(size.answer, 0);
    EXPECT_EQ(size.totalLength, 123456.0);
    EXPECT_FALSE(size.rowStatus);

    const DownloadEventAction failed = decideDownloadEvent(kEventTransferFailed, 5, a("下载完成"));
    EXPECT_EQ(failed.rowStatus, a("文件重复"));
    EXPECT_EQ(failed.statusLabel, a("下载状态：文件重复"));

    const DownloadEventAction ended = decideDownloadEvent(kEventTaskEnded, 5, a("正在下载"));
    EXPECT_EQ(ended.rowStatus, a("下载完成"));
    EXPECT_EQ(ended.statusLabel, a("下载状态：等待任务"));

    // A duplicate keeps its mark when the task's end follows.
    const DownloadEventAction endedDuplicate = decideDownloadEvent(kEventTaskEnded, 5, a("文件重复"));
    EXPECT_FALSE(endedDuplicate.rowStatus || endedDuplicate.statusLabel);

    for (int32_t other : {0, 1, 2, 5, 17, 19}) {
        const DownloadEventAction none = decideDownloadEvent(other, 1, "");
        EXPECT_EQ(none.answer, 0);
        EXPECT_FALSE(none.rowStatus || none.statusLabel || none.totalLength) << other;
    }
    EXPECT_TRUE(downloadEventReadsRow(kEventTaskEnded));
    EXPECT_FALSE(downloadEventReadsRow(kEventTransferFailed));
}

TEST(DownloadTaskFill, BatchSettings)
{
    DownloadTask task;
    bool called = false;
    fillDownloadTask(&task, "  http://h/a.mp3 ", "/music/LS/", a("铃声.mp3"),
                     [&](int32_t, int64_t, int64_t, int64_t, DownloadTask*) {
                         called = true;
                         return 0;
                     });
    EXPECT_EQ(task.mode, 4096);
    EXPECT_EQ(task.address, "http://h/a.mp3");
    EXPECT_EQ(task.stopWait, 1000);
    EXPECT_EQ(task.connections, 5);
    EXPECT_EQ(task.localPath, "/music/LS/铃声.mp3");  // UTF-8 for the file system
    EXPECT_EQ(task.connectTimeout, 5000);
    EXPECT_EQ(task.sendTimeout, 5000);
    EXPECT_EQ(task.receiveTimeout, 10000);
    EXPECT_EQ(task.httpBlockSize, 20000);
    ASSERT_TRUE(task.notifyCallback);
    task.notifyCallback(4, 0, 0, 0, &task);
    EXPECT_TRUE(called);

    // No separator is inserted; a hostile name cannot leave the directory.
    fillDownloadTask(&task, "x", "/music/LS", a("../../etc/passwd.mp3"), {});
    EXPECT_EQ(task.localPath, "/music/LS_.__._etc_passwd.mp3");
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
        {0, 1000, 0},
        {1000, 1000, 100},
        {5, 1000, 1},       // 0.5 rounds away from zero
        {4, 1000, 0},       // 0.4
        {995, 1000, 100},   // 99.5
        {994, 1000, 99},
        {0, 0, 0},          // NaN before any size
        {100, 0, 0},        // infinity
        {2000, 1000, 200},  // a later file measured against the previous size
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
    EXPECT_EQ(roundToInt32(-2.5), -3);
    EXPECT_EQ(roundToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundToInt32(1e12), 0);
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

TEST(SingleDownload, QuestionAndTitleName)
{
    EXPECT_FALSE(singleDownloadAsks(0));
    EXPECT_FALSE(singleDownloadAsks(1));
    EXPECT_TRUE(singleDownloadAsks(2));
    struct Case {
        const char* page;
        const char* name;
    } cases[] = {
        {"<html><title>好歌-echo回声</title>", "好歌.mp3"},
        {"<title>A</title><title>B-echo回声</title>", "A</title><title>B.mp3"},
        {"<TITLE>x-echo回声</TITLE>", ".mp3"},  // letter case counts
        {"<title>no suffix</title>", ".mp3"},
        {"", ".mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleFileNameFromPage(a(c.page)), a(c.name)) << c.page;
    EXPECT_EQ(singleDownloadQuestionTitle(), a("询问"));
    EXPECT_EQ(singleDownloadQuestion(), a("下载单首需要清空铃声列表,请问是否清除并下载单曲铃声？"));
}
