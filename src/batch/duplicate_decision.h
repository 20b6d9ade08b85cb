#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "download/download_task.h"

namespace rf {

// What the batch knows about a row before it loads the row's page.
struct RowFacts {
    bool soundRecorded = false;       // the record holds this sound page
    bool recordedFileOnDisk = false;  // a file recorded from it is still in the save folder
    bool targetExists = false;        // a file of the row's name is in the save folder
    // Who that file was recorded from: this sound (true), another (false), no record (nothing).
    std::optional<bool> targetFromThisSound;
    bool skipDownloadedBefore = false;  // the option "skip sounds downloaded before"
};

enum class RowAction {
    Download,        // load the page and download under the row's name
    DownloadBeside,  // another sound has the name: download as "name (2).mp3", "(3)", ...
    Duplicate,       // the file is there ("文件重复"); the page need not be loaded
    SkipRecorded,    // recorded before and its file may be elsewhere: skipped, page not loaded
};

RowAction decideRow(const RowFacts& facts);

// "name.mp3" numbered as "name (n).mp3" (a name without an extension gets " (n)" at its
// end), the stem cut at a UTF-8 character so the name takes at most nameMax bytes. Nothing
// when the number alone does not fit.
std::optional<std::string> numberedFileName(const std::string& utf8Name, int n, size_t nameMax);

// The one name a sound's file takes in the save folder, decided once when its row (or the
// single download) starts. The task, the record, the duplicate check, the removal of partial
// files, "打开所在目录" and the session all use `fileName`, never the raw name.
struct NameDecision {
    RowAction action = RowAction::Download;
    std::string baseName;  // the raw name made safe (safeFileName), system text
    // What the file is called: baseName, or "baseName (n).ext" for DownloadBeside.
    std::string fileName;
    bool noFreeName = false;  // DownloadBeside, but every numbered name is taken: the row fails
    bool operator==(const NameDecision&) const = default;
};

// What the caller knows of a name (system text, already safe) in the save folder.
struct NameLookup {
    std::function<RowFacts(const std::string& fileName)> factsOf;
    // Neither a file of that name in the save folder nor the record's name for another sound.
    std::function<bool(const std::string& fileName)> isFree;
    size_t nameMax = 255;  // the save folder's longest name, in bytes
};

// From the raw name ("<row name>.mp3", the single download's title, or a name taken from an
// address; code page 936): its safe form, then the first free "name (n).mp3" (n from 2) when
// another sound holds it. `factsOf` is asked about the safe name only, `isFree` about the
// numbered names in turn.
NameDecision decideFileName(const std::string& rawFileName, const NameLookup& lookup);

// The answer to the engine's code 18 for a task whose decided name was taken after the
// decision (another instance, the user): the task moves to the first "baseName (n).ext"
// (n from 2) that is free on disk, written into task->localPath, and the answer is
// kHandlerRenamed; kGiveUp when no numbered name is left. Runs on the engine's thread, so it
// looks at the disk only; the engine's no-replace rename asks again should that name be
// taken before the file is in place. `baseName` is NameDecision::baseName.
int32_t answerNameTaken(DownloadTask* task, const std::string& baseName);

}  // namespace rf
