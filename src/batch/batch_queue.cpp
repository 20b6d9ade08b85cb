/*
 * Holds the pure helpers behind the batch queue: captions written in UTF-8 and cached in code page
 * 936, the queue-timer decision, interval parsing, mapping a task report to an outcome and then to
 * a row status and label, filling a download task from a request, and deriving file names. Nothing
 * here keeps state beyond the cached captions, and every piece of composed text is in code page
 * 936.
 */
#include "batch_queue.h"

#include "batch/safe_file_name.h"
#include "web/codepage.h"
#include "web/text.h"

// The captions are written here in UTF-8 and used in code page 936.
#define RF_ANSI_TEXT(function, utf8)                                                                                   \
    const std::string& function()                                                                                      \
    {                                                                                                                  \
        static const std::string text = utf8ToAnsi(utf8);                                                              \
        return text;                                                                                                   \
    }

namespace rf {

// Each caption function converts its text on its first call and returns the same static string
// afterwards; C++ makes that first initialisation thread-safe.
RF_ANSI_TEXT(statusWaiting, "等待下载")
RF_ANSI_TEXT(statusDownloading, "正在下载")
RF_ANSI_TEXT(statusDone, "下载完成")
RF_ANSI_TEXT(statusDuplicate, "文件重复")
RF_ANSI_TEXT(statusFailed, "下载失败")
RF_ANSI_TEXT(waitingForTaskText, "下载状态：等待任务")
RF_ANSI_TEXT(duplicateLabelText, "下载状态：文件重复")
RF_ANSI_TEXT(stoppedLabelText, "下载状态：已停止")
RF_ANSI_TEXT(intervalInvalidText, "下载间隔须为不小于 1 的整数秒数，请重新填写。")
RF_ANSI_TEXT(emptyListText, "下载状态：铃声列表为空，请先双击分类载入铃声")
RF_ANSI_TEXT(busyText, "下载状态：正在下载，请等当前铃声下载完再试")
RF_ANSI_TEXT(singleAddressInvalidText, "请填写以 http:// 或 https:// 开头的铃声页面地址。")

QueueTick decideQueueTick(bool inFlight, int32_t nextRow, int32_t rowCount)
{
    // A task in flight holds the queue whatever row comes next, and no branch moves `nextRow`. For
    // example, with rowCount 3, nextRow 3 and nothing in flight, the result is End.
    if (inFlight)
        return {QueueStep::Hold, nextRow};
    if (nextRow >= rowCount)
        return {QueueStep::End, nextRow};
    return {QueueStep::LoadNext, nextRow};
}

std::optional<int32_t> queueIntervalSeconds(const std::string& intervalText)
{
    const std::string text = trimText(intervalText);
    // At most five digits keeps the sum below 100000, so it cannot overflow; signs, spaces inside
    // the text and decimals are all rejected. For example, " 30 " gives 30, while "0" and "90000"
    // fail the range check.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    int32_t seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds < 1 || seconds > 86400)
        return std::nullopt;
    return seconds;
}

// Stopped wins over an existing file, which wins over a failure.
TaskOutcome outcomeOf(const TaskReport& report)
{
    // Whatever came before, a stop left no file of this task on disk.
    if (report.stopped)
        return TaskOutcome::Stopped;
    if (report.fileExisted)
        return TaskOutcome::Duplicate;
    return report.failed ? TaskOutcome::Failed : TaskOutcome::Done;
}

const std::string& rowStatusFor(TaskOutcome outcome)
{
    switch (outcome) {
    case TaskOutcome::Done:
        return statusDone();
    case TaskOutcome::Duplicate:
        return statusDuplicate();
    case TaskOutcome::Stopped:
        // A stopped task puts its row back to the waiting status rather than marking it failed.
        return statusWaiting();
    case TaskOutcome::Failed:
        // Failed falls through to the final return, so any value outside the listed ones also gets
        // the failed status.
        break;
    }
    return statusFailed();
}

std::string failureLabelText(const std::string& reason)
{
    // The reason is joined unconverted, so it must already be in code page 936; full-width
    // parentheses are added only when it is not empty.
    return utf8ToAnsi("下载状态：下载失败") +
           (reason.empty() ? std::string() : utf8ToAnsi("（") + reason + utf8ToAnsi("）"));
}

std::string outcomeLabelText(TaskOutcome outcome, const std::string& reason)
{
    switch (outcome) {
    case TaskOutcome::Done:
        return waitingForTaskText();
    case TaskOutcome::Duplicate:
        return duplicateLabelText();
    case TaskOutcome::Stopped:
        return stoppedLabelText();
    case TaskOutcome::Failed:
        break;
    }
    return failureLabelText(reason);
}

std::string saveFolderPath(const std::string& saveDirText)
{
    // An empty folder stays empty, which leaves only the bare file name; "D:/tones" becomes
    // "D:/tones/".
    if (saveDirText.empty() || saveDirText.back() == '/')
        return saveDirText;
    return saveDirText + "/";
}

void fillDownloadTask(DownloadTask* task, const DownloadRequest& request, NotifyCallback notify,
                      MessageCallback message, FailureCallback failure)
{
    task->mode = 4096;
    task->address = trimText(request.address);
    task->stopWait = 1000;
    task->connections = 5;
    // The file name is made safe first, then the whole code page 936 path is converted to UTF-8 in
    // one go.
    task->localPath = ansiToUtf8(saveFolderPath(request.saveDir) + safeFileName(request.fileName));
    task->connectTimeout = 5000;
    task->sendTimeout = 5000;
    task->receiveTimeout = 10000;
    task->httpBlockSize = 20000;
    // The referer and the user agent are converted only when present; an absent one stays absent.
    task->referer = request.referer ? std::optional(ansiToUtf8(*request.referer)) : std::nullopt;
    task->userAgent = request.userAgent ? std::optional(ansiToUtf8(*request.userAgent)) : std::nullopt;
    task->notifyCallback = std::move(notify);
    task->messageCallback = std::move(message);
    task->failureCallback = std::move(failure);
}

std::string batchFileNameFor(const std::string& rowName)
{
    // The row name is used as is here; fillDownloadTask makes it safe.
    return rowName + ".mp3";
}

std::string fileNameFromAddress(const std::string& address)
{
    std::string path = address.substr(0, address.find_first_of("?#"));
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.empty())
        name = "sound";
    const std::string extension = ".mp3";
    if (name.size() < extension.size() || toLowerAscii(name.substr(name.size() - extension.size())) != extension)
        name += extension;
    return name;
}

std::string startMessageText(const std::string& intervalText)
{
    // The interval text is inserted unconverted, so it must already be in code page 936.
    return utf8ToAnsi("正在加载下载器并缓冲任务,间隔:") + intervalText + utf8ToAnsi("秒,开始下载！");
}

std::string currentNameText(const std::string& fileName)
{
    return utf8ToAnsi("当前正在下载铃声(名称)：") + fileName;
}

std::string runSummaryText(int done, int duplicate, int failed)
{
    return utf8ToAnsi("本轮结束：完成") + std::to_string(done) + utf8ToAnsi("，重复") + std::to_string(duplicate) +
           utf8ToAnsi("，失败") + std::to_string(failed);
}

}  // namespace rf
