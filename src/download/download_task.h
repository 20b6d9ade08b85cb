#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "download_failure.h"

namespace rf {

// Notification codes the engine delivers through DownloadTask::notifyCallback.
enum DownloadEvent : int32_t {
    kEventFileSize = 3,        // value: size in bytes (once per task)
    kEventTaskEnded = 4,       // value: size as saved, or bytes done if stopped; extra: TaskEnd; exactly once
    kEventTransferFailed = 9,  // value: a byte count; extra: the FailureKind
    kEventFileExists = 18,     // item: size of the existing file; answer 0, 1 or 2
};

// Code 4's extra: how the task ended, beside its 9 for a failure.
enum TaskEnd : int64_t {
    kTaskEndDoneOrFailed = 0,
    kTaskEndStopped = 1,  // stopped (destroyEngine) before its file was whole: nothing saved
};

enum FileExistsAnswer : int32_t {
    kPickNewName = 0,     // the engine tries "name(1).ext" ... up to 99 names
    kGiveUp = 1,          // followed by 9 and 4
    kHandlerRenamed = 2,  // the handler wrote another localPath into the task it was given
};

struct DownloadTask;
// (code, item, value, extra, task) -> answer; called on an engine thread.
using NotifyCallback =
    std::function<int32_t(int32_t code, int64_t item, int64_t value, int64_t extra, DownloadTask* task)>;
using MessageCallback = std::function<void(const std::string& message)>;
// Why the task failed; called on the task's thread just before its code 9.
using FailureCallback = std::function<void(const DownloadFailure& failure)>;
// The hidden file the task writes into (UTF-8 path), called on the task's thread once it is
// made, before anything is fetched; the engine renames or removes it before code 4. A program
// killed meanwhile leaves it behind: its caller may keep the path to remove exactly that file.
using PartialFileCallback = std::function<void(const std::string& partialPath)>;
// Called on the task's thread with the hidden file's path once the file is whole and closed,
// just before it takes its final name, so no one sees it half changed. It may change the file
// in place (tag it) but cannot fail the task; what it has to tell, it keeps itself.
using FileFinishedCallback = std::function<void(const std::string& partialPath)>;

// The task record handed to the engine; the engine copies it.
struct DownloadTask {
    int32_t mode = 1;
    std::string address;
    std::string localPath;  // UTF-8 path of the file to write
    std::string ftpUser = "anonymous";
    std::string ftpPassword = "anonymous@example.com";
    int32_t connections = 1;
    int32_t speedLimit = 0;  // bytes/s, 0 = none
    int32_t connectTimeout = 20000;
    int32_t sendTimeout = 20000;
    int32_t receiveTimeout = 20000;
    int32_t stopWait = 1000;
    int32_t httpBlockSize = 20480;
    int32_t ftpBlockSize = 1024;
    MessageCallback messageCallback;
    NotifyCallback notifyCallback;
    std::string ftpText;
    int32_t ftpTransferType = 1;  // 3 = binary or ASCII by extensionList
    std::string extensionList = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";
    std::optional<std::string> proxy;
    std::optional<std::string> referer;
    std::optional<std::string> userAgent;  // unset: libcurl sends none
    FailureCallback failureCallback;
    PartialFileCallback partialFileCallback;
    FileFinishedCallback fileFinishedCallback;  // unset: the file keeps the bytes received
};

}  // namespace rf
