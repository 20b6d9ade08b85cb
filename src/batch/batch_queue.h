#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "download/download_task.h"

namespace rf {

// Row status texts (code page 936).
const std::string& statusWaiting();      // "等待下载"
const std::string& statusDownloading();  // "正在下载"
const std::string& statusDone();         // "下载完成"
const std::string& statusDuplicate();    // "文件重复"
const std::string& statusFailed();       // "下载失败"

// What a queueTimer tick does. The queue holds while a row (or a single download) is in
// flight; otherwise it starts `nextRow`, or ends when that is at or past the last row.
enum class QueueStep { Hold, LoadNext, End };
struct QueueTick {
    QueueStep step = QueueStep::Hold;
    int32_t row = 0;  // the row to load for LoadNext
};
QueueTick decideQueueTick(bool inFlight, int32_t nextRow, int32_t rowCount);

// The interval in seconds from intervalEdit's text: a whole number of at least 1 (blanks
// around it allowed, at most a day); anything else is refused.
std::optional<int32_t> queueIntervalSeconds(const std::string& intervalText);

// How the engine ended a task, from what it reported on the way.
struct TaskReport {
    bool fileExisted = false;  // code 18 came: the file is already there
    bool failed = false;       // code 9 came
    std::string message;       // the engine's reason (UTF-8), for a failure
    DownloadFailure failure;   // why it failed, as the engine says
    bool stopped = false;      // code 4 came with kTaskEndStopped: nothing was saved
    // Where the file went (UTF-8 path) when its decided name was taken before the download
    // ended and answerNameTaken moved it; empty when it kept its name.
    std::string renamedTo;
};
// A stopped task is neither done nor failed: its row reads "等待下载" again, to be run later.
enum class TaskOutcome { Done, Duplicate, Failed, Stopped };
TaskOutcome outcomeOf(const TaskReport& report);
const std::string& rowStatusFor(TaskOutcome outcome);
// statusLabel's text for the outcome; `reason` (system text) says why a failure failed.
std::string outcomeLabelText(TaskOutcome outcome, const std::string& reason);
// A failure for a reason of ours (no audio address, page not loaded, ...).
std::string failureLabelText(const std::string& reason);

// The save folder as a directory path: "/" added when the text lacks one.
std::string saveFolderPath(const std::string& saveDirText);

// The task record of one download: the address trimmed, the file in the save folder (both
// code page 936; the path is converted to UTF-8 for the engine), the name made safe, the
// page it came from as Referer and the browser's user agent, as the browser would send them.
struct DownloadRequest {
    std::string address;
    std::string saveDir;
    std::string fileName;
    std::optional<std::string> referer;    // system text
    std::optional<std::string> userAgent;  // system text
};
void fillDownloadTask(DownloadTask* task, const DownloadRequest& request, NotifyCallback notify,
                      MessageCallback message = {}, FailureCallback failure = {});

// The batch file name of a row: its name column followed by ".mp3".
std::string batchFileNameFor(const std::string& rowName);
// The file name of a sound whose name is empty: the last path segment of `address` (an
// audio file or a sound page), ".mp3" added when it lacks it.
std::string fileNameFromAddress(const std::string& address);

// Captions (code page 936).
std::string startMessageText(const std::string& intervalText);
std::string currentNameText(const std::string& fileName);
std::string runSummaryText(int done, int duplicate, int failed);
const std::string& waitingForTaskText();     // "下载状态：等待任务"
const std::string& stoppedLabelText();       // "下载状态：已停止"
const std::string& duplicateLabelText();     // "下载状态：文件重复"
const std::string& intervalInvalidText();    // the interval is not a whole number >= 1
const std::string& emptyListText();          // nothing to download
const std::string& busyText();               // a download is already under way
const std::string& singleAddressInvalidText();

}  // namespace rf
