/*
 * Decides what a batch row does with its target file and builds numbered " (n)" names beside a
 * taken one. decideRow ranks the facts: a recorded file still in the folder means a duplicate, a
 * recorded sound may be skipped, a free target is downloaded, and a target recorded from another
 * page is downloaded beside it under a new name. decideFileName makes the raw name safe, asks the
 * lookup for facts, and on DownloadBeside tries numbers 2 to 9999 through the lookup's isFree.
 * answerNameTaken numbers against the disk alone and rewrites the task's localPath.
 */
#include "duplicate_decision.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/safe_file_name.h"
#include "web/codepage.h"

namespace rf {

RowAction decideRow(const RowFacts& facts)
{
    if (facts.soundRecorded && facts.recordedFileOnDisk)
        return RowAction::Duplicate;
    if (facts.soundRecorded && facts.skipDownloadedBefore)
        return RowAction::SkipRecorded;
    if (!facts.targetExists)
        return RowAction::Download;
    // A file nobody recorded may be this very sound from before the record existed: it is
    // kept and the row is a duplicate, as it always was.
    if (!facts.targetFromThisSound || *facts.targetFromThisSound)
        return RowAction::Duplicate;
    return RowAction::DownloadBeside;
}

// Example: "song.mp3" with n 2 gives "song (2).mp3". A name with no dot, or one whose only dot is
// first (".hidden"), is all stem.
std::optional<std::string> numberedFileName(const std::string& utf8Name, int n, size_t nameMax)
{
    size_t dot = utf8Name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        dot = utf8Name.size();
    const std::string tag = " (" + std::to_string(n) + ")";
    const std::string ext = utf8Name.substr(dot);
    // At least one byte of stem must fit, so the tag plus the extension reaching nameMax gives
    // nothing.
    if (tag.size() + ext.size() >= nameMax)
        return std::nullopt;
    std::string stem = utf8Name.substr(0, dot);
    const size_t room = nameMax - tag.size() - ext.size();
    if (stem.size() > room) {
        size_t end = room;
        // stem[end] is the first byte cut off. If it is a continuation byte, its character began
        // earlier, so end backs up to that character's lead byte. Example: room 4 with a 3-byte
        // character at bytes 2 to 4 keeps only "ab".
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
            --end;
        stem.resize(end);
    }
    if (stem.empty())
        return std::nullopt;
    return stem + tag + ext;
}

namespace {

constexpr int kMaxNumber = 9999;

}  // namespace

NameDecision decideFileName(const std::string& rawFileName, const NameLookup& lookup)
{
    NameDecision decision;
    decision.baseName = safeFileName(rawFileName);
    decision.fileName = decision.baseName;
    decision.action = decideRow(lookup.factsOf(decision.baseName));
    if (decision.action != RowAction::DownloadBeside)
        return decision;
    const std::string utf8 = ansiToUtf8(decision.baseName);
    // Within the safe length, so the task's own safeFileName keeps the number and the engine's
    // hidden name still fits beside it.
    const size_t nameMax = std::min(lookup.nameMax, kSafeFileNameMax);
    for (int n = 2; n <= kMaxNumber; ++n) {
        const std::optional<std::string> numbered = numberedFileName(utf8, n, nameMax);
        if (!numbered)
            break;
        const std::string candidate = utf8ToAnsi(*numbered);
        if (lookup.isFree(candidate)) {
            decision.fileName = candidate;
            return decision;
        }
    }
    decision.noFreeName = true;
    return decision;
}

int32_t answerNameTaken(DownloadTask* task, const std::string& baseName)
{
    // The folder is taken up to and including the last "/", or is empty (asking ".") when there is
    // none.
    const size_t slash = task->localPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : task->localPath.substr(0, slash + 1);
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const size_t nameMax = std::min(limit > 0 ? static_cast<size_t>(limit) : NAME_MAX, kSafeFileNameMax);
    const std::string utf8 = ansiToUtf8(baseName);
    for (int n = 2; n <= kMaxNumber; ++n) {
        const std::optional<std::string> numbered = numberedFileName(utf8, n, nameMax);
        if (!numbered)
            break;
        struct stat st { };
        const std::string path = folder + *numbered;
        // Only ENOENT counts as free; any other lstat failure skips that number.
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            task->localPath = path;
            return kHandlerRenamed;
        }
    }
    return kGiveUp;
}

}  // namespace rf
