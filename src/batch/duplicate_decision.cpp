#include "duplicate_decision.h"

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

std::optional<std::string> numberedFileName(const std::string& utf8Name, int n, size_t nameMax)
{
    size_t dot = utf8Name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        dot = utf8Name.size();
    const std::string tag = " (" + std::to_string(n) + ")";
    const std::string ext = utf8Name.substr(dot);
    if (tag.size() + ext.size() >= nameMax)
        return std::nullopt;
    std::string stem = utf8Name.substr(0, dot);
    const size_t room = nameMax - tag.size() - ext.size();
    if (stem.size() > room) {
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80)
            --end;
        stem.resize(end);
    }
    if (stem.empty())
        return std::nullopt;
    return stem + tag + ext;
}

}  // namespace rf
