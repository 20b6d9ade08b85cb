#pragma once
#include <functional>
#include <memory>
#include <string>

namespace rf {

// What a sound's tag says of it (UTF-8).
struct SoundTags {
    std::string title;    // the sound's name as the list shows it
    std::string album;    // its category's name
    std::string pageUrl;  // the sound's page
};

struct TagOutcome {
    bool tagged = false;
    std::string reason;  // why the file was left as it was (UTF-8, for a row's tooltip)
};

// Writes title, album, genre "Ringtone" and the page (WOAF) into the MP3's ID3v2 tag, saved as
// ID3v2.3 with UTF-16 text (TagLib writes the ASCII genre as Latin-1 in v2.3); its other frames, and any ID3v1 or APE tag, stay. The tag is
// written into a copy that then replaces the file, so a failure at any point leaves the file
// byte for byte as it was. A file that is not an MP3 is left alone with a reason.
TagOutcome tagMp3File(const std::string& utf8Path, const SoundTags& tags);

// A hook for the download engine's task (DownloadTask::fileFinishedCallback): tags the hidden
// file before it takes its final name; why it could not is written to *note ("" when tagged).
std::function<void(const std::string&)> makeTagHook(SoundTags tags, std::shared_ptr<std::string> note);

}  // namespace rf
