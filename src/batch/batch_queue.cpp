#include "batch_queue.h"

#include "batch/safe_file_name.h"
#include "web/codepage.h"
#include "web/text.h"

// The captions are written here in UTF-8 and used in code page 936.
#define RF_ANSI_TEXT(function, utf8)                          \
    const std::string& function()                             \
    {                                                         \
        static const std::string text = utf8ToAnsi(utf8);     \
        return text;                                          \
    }

namespace rf {

RF_ANSI_TEXT(statusWaiting, "等待下载")
RF_ANSI_TEXT(statusDownloading, "正在下载")
RF_ANSI_TEXT(statusDone, "下载完成")
RF_ANSI_TEXT(statusDuplicate, "文件重复")
RF_ANSI_TEXT(loadingDownloaderText, "正在加载下载器")
RF_ANSI_TEXT(waitingForTaskText, "下载状态：等待任务")
RF_ANSI_TEXT(duplicateLabelText, "下载状态：文件重复")

QueueTick decideQueueTick(const std::string& currentRowStatus, int32_t currentRow, int32_t rowCount)
{
    if (currentRowStatus == statusDownloading())
        return {QueueStep::Hold, currentRow};
    const int32_t next = currentRow + 1;
    if (next == rowCount)
        return {QueueStep::End, 1};
    return {QueueStep::LoadNext, next};
}

int32_t queueIntervalMs(const std::string& intervalText)
{
    const int64_t ms = int64_t(toInt(intervalText)) * 1000;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

bool downloadEventReadsRow(int32_t code)
{
    return code == kEventTaskEnded;
}

DownloadEventAction decideDownloadEvent(int32_t code, int64_t value,
                                        const std::string& currentRowStatus)
{
    DownloadEventAction action;
    switch (code) {
    case kEventFileExists:
        action.answer = kGiveUp;
        break;
    case kEventFileSize:
        action.totalLength = double(value);
        break;
    case kEventTransferFailed:
        action.rowStatus = statusDuplicate();
        action.statusLabel = duplicateLabelText();
        break;
    case kEventTaskEnded:
        if (currentRowStatus != statusDuplicate()) {
            action.rowStatus = statusDone();
            action.statusLabel = waitingForTaskText();
        }
        break;
    default:
        break;
    }
    return action;
}

void fillDownloadTask(DownloadTask* task, const std::string& address, const std::string& saveDir,
                      const std::string& fileName, NotifyCallback notify)
{
    task->mode = 4096;
    task->address = trimText(address);
    task->stopWait = 1000;
    task->connections = 5;
    task->localPath = ansiToUtf8(saveDir + safeFileName(fileName));
    task->connectTimeout = 5000;
    task->sendTimeout = 5000;
    task->receiveTimeout = 10000;
    task->httpBlockSize = 20000;
    task->notifyCallback = std::move(notify);
}

std::string startMessageText(const std::string& intervalText)
{
    return utf8ToAnsi("正在加载下载器并缓冲任务,间隔:") + intervalText
           + utf8ToAnsi("秒,开始下载！");
}

std::string currentNameText(const std::string& fileName)
{
    return utf8ToAnsi("当前正在下载铃声(名称)：") + fileName;
}

}  // namespace rf
