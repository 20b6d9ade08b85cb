#pragma once
#include <cstddef>
#include <optional>
#include <string>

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

}  // namespace rf
