#include "mp3_tags.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rf {
namespace {

constexpr const char* kGenre = "Ringtone";

TagLib::String utf8(const std::string& text)
{
    return TagLib::String(text, TagLib::String::UTF8);
}

// URL frames hold ISO-8859-1 only: anything beyond ASCII is percent-encoded as its UTF-8 bytes,
// which is how the address travels anyway.
std::string asciiUrl(const std::string& url)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : url) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte > 0x20 && byte < 0x7F) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

void setText(TagLib::ID3v2::Tag* tag, const char* id, const std::string& text)
{
    tag->removeFrames(id);
    if (text.empty())
        return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
    frame->setText(utf8(text));
    tag->addFrame(frame);
}

std::string errnoText(const char* what)
{
    return std::string(what) + "：" + std::strerror(errno);
}

// A copy of `path` under a fresh name in its folder, with its permissions; the copy's path, or
// "" with *reason set.
std::string copyBeside(const std::string& path, std::string* reason)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *reason = errnoText("无法读取文件");
        return {};
    }
    struct stat st { };
    if (::fstat(in, &st) != 0) {
        *reason = errnoText("无法读取文件");
        ::close(in);
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A short name: the file's own may already take the folder's whole name limit.
    std::string copy = (folder / ".ringfetch-tag.XXXXXX").string();
    const int out = ::mkostemp(copy.data(), O_CLOEXEC);
    if (out < 0) {
        *reason = errnoText("无法写入标签");
        ::close(in);
        return {};
    }
    bool ok = ::fchmod(out, st.st_mode & 07777) == 0;
    for (off_t offset = 0; ok && offset < st.st_size;) {
        const ssize_t n = ::sendfile(out, in, &offset, static_cast<size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // the file shrank under us
            ok = false;
        }
    }
    if (!ok)
        *reason = errnoText("无法写入标签");
    ::close(in);
    if (::close(out) != 0 && ok) {
        *reason = errnoText("无法写入标签");
        ok = false;
    }
    if (!ok) {
        ::unlink(copy.c_str());
        return {};
    }
    return copy;
}

// Tags the copy in place; "" when it worked.
std::string tagCopy(const std::string& copy, const SoundTags& tags)
{
    TagLib::MPEG::File file(copy.c_str(), false);
    if (!file.isValid() || file.readOnly())
        return "无法打开文件写入标签";
    // TagLib takes nearly anything for an MPEG file; a file without one valid frame (an error
    // page, ...) is not a sound.
    if (file.firstFrameOffset() < 0)
        return "不是 MP3 文件，未写入标签";
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    setText(tag, "TIT2", tags.title);
    setText(tag, "TALB", tags.album);
    setText(tag, "TCON", kGenre);
    tag->removeFrames("WOAF");
    if (!tags.pageUrl.empty()) {
        auto* frame = new TagLib::ID3v2::UrlLinkFrame("WOAF");
        frame->setUrl(TagLib::String(asciiUrl(tags.pageUrl), TagLib::String::Latin1));
        tag->addFrame(frame);
    }
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate))
        return "写入标签失败";
    return {};
}

}  // namespace

TagOutcome tagMp3File(const std::string& utf8Path, const SoundTags& tags)
{
    TagOutcome outcome;
    std::error_code error;
    const auto size = std::filesystem::file_size(utf8Path, error);
    if (error) {
        outcome.reason = "无法读取文件：" + error.message();
        return outcome;
    }
    if (size == 0) {
        outcome.reason = "文件是空的，未写入标签";
        return outcome;
    }
    const std::string copy = copyBeside(utf8Path, &outcome.reason);
    if (copy.empty())
        return outcome;
    outcome.reason = tagCopy(copy, tags);
    if (outcome.reason.empty() && ::rename(copy.c_str(), utf8Path.c_str()) != 0)
        outcome.reason = errnoText("无法写入标签");
    if (!outcome.reason.empty()) {
        ::unlink(copy.c_str());
        return outcome;
    }
    outcome.tagged = true;
    return outcome;
}

std::function<void(const std::string&)> makeTagHook(SoundTags tags, std::shared_ptr<std::string> note)
{
    return [tags = std::move(tags), note = std::move(note)](const std::string& partialPath) {
        const TagOutcome outcome = tagMp3File(partialPath, tags);
        if (note)
            *note = outcome.reason;
    };
}

}  // namespace rf
