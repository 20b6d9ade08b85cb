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

// What a queueTimer tick does with the current row.
enum class QueueStep { Hold, LoadNext, End };
struct QueueTick {
    QueueStep step = QueueStep::Hold;
    int32_t currentRow = 0;  // the new value of currentRow
};
QueueTick decideQueueTick(const std::string& currentRowStatus, int32_t currentRow, int32_t rowCount);

// The queue's period from intervalEdit's text: leading digits as seconds, times 1000;
// 0 (timer stopped) for text that is not a number.
int32_t queueIntervalMs(const std::string& intervalText);

// What onDownloadEvent does for one notification. The row status is only needed for
// code 4, so it is read lazily through `currentRowStatus`.
struct DownloadEventAction {
    int32_t answer = 0;
    std::optional<double> totalLength;
    std::optional<std::string> rowStatus;    // new column 3 of row currentRow
    std::optional<std::string> statusLabel;  // new statusLabel text
};
DownloadEventAction decideDownloadEvent(int32_t code, int64_t value,
                                        const std::string& currentRowStatus);
// True when decideDownloadEvent needs the current row's status for this code.
bool downloadEventReadsRow(int32_t code);

// The task record of one download: the address trimmed, the file in the save directory
// (both code page 936; the path is converted to UTF-8 for the engine), the name made safe.
void fillDownloadTask(DownloadTask* task, const std::string& address, const std::string& saveDir,
                      const std::string& fileName, NotifyCallback notify);

// Captions (code page 936).
std::string startMessageText(const std::string& intervalText);
std::string currentNameText(const std::string& fileName);
const std::string& loadingDownloaderText();  // "正在加载下载器"
const std::string& waitingForTaskText();     // "下载状态：等待任务"
const std::string& duplicateLabelText();     // "下载状态：文件重复"

}  // namespace rf
