/*
 * Tests tagMp3File and makeTagHook, which write an ID3v2.3 tag holding a title, an album, the
 * genre "Ringtone" and a page link into an MP3. Each result is read back three ways, through
 * TagLib, through the raw bytes and through ffprobe, and the audio after the tag must be
 * unchanged. A file that is not an MP3 stays as it was and comes with a reason. As a download
 * hook, the tagging runs on the hidden partial file before that file takes the target name.
 */
#include <gtest/gtest.h>

#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <filesystem>
#include <fstream>

#include "demo_catalogue.h"
#include "demo_site.h"
#include "download/engine_test_support.h"
#include "ringtone/mp3_tags.h"
#include "ringtone_test_support.h"
#include "tone_mp3.h"

namespace rf::test {
namespace {

namespace fs = std::filesystem;
using demo::kFirstRingtoneSoundId;

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The whole ID3v2 tag at the front (header included), 0 when there is none.
size_t id3Size(const std::string& bytes)
{
    // Needs the 10-byte header starting with "ID3". Bytes 6 to 9 hold the size at 7 bits each, so
    // 00 00 02 01 gives 2*128+1 = 257, for a total of 267.
    if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0)
        return 0;
    size_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7f);
    return 10 + size;
}

// The raw body of an ID3v2.3 frame, read without TagLib.
std::string rawFrame(const std::string& bytes, const std::string& id)
{
    const size_t end = id3Size(bytes);
    // Each frame has a 10-byte header: four id bytes, then a plain big-endian 32-bit size. A zero
    // byte where an id should be marks the start of the padding.
    for (size_t at = 10; at + 10 <= end;) {
        size_t size = 0;
        for (int i = 4; i < 8; ++i)
            size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
        if (bytes[at] == '\0')
            break;
        if (bytes.compare(at, 4, id) == 0)
            return bytes.substr(at + 10, size);
        at += 10 + size;
    }
    return {};
}

// What TagLib finds: the major version, each text frame as UTF-8, whether that frame was stored as
// UTF-16, and the WOAF link.
struct ReadBack {
    int version = 0;
    std::map<std::string, std::string> text;  // frame id -> UTF-8 text
    std::map<std::string, bool> utf16;
    std::string url;
};

ReadBack readTags(const std::string& path)
{
    ReadBack back;
    // false: only the tags are read, not the audio properties.
    TagLib::MPEG::File file(path.c_str(), false);
    // false: no tag is created for a file without one, and an empty ReadBack comes back.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag)
        return back;
    back.version = tag->header()->majorVersion();
    for (const char* id : {"TIT2", "TALB", "TCON", "TPE1"}) {
        const TagLib::ID3v2::FrameList frames = tag->frameListMap()[id];
        if (frames.isEmpty())
            continue;
        auto* frame = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
        back.text[id] = frame->toString().to8Bit(true);
        back.utf16[id] = frame->textEncoding() == TagLib::String::UTF16;
    }
    const TagLib::ID3v2::FrameList urls = tag->frameListMap()["WOAF"];
    if (!urls.isEmpty())
        back.url = dynamic_cast<TagLib::ID3v2::UrlLinkFrame*>(urls.front())->url().to8Bit(true);
    return back;
}

struct TagCase {
    const char* name;
    SoundTags tags;
    std::string storedUrl;
    bool otherTags;  // the input carries an artist frame and an ID3v1 tag, which must stay
};

class TagTable : public ::testing::TestWithParam<TagCase> { };

TEST_P(TagTable, ReadBackByTagLibAndFfprobe)
{
    const TagCase& c = GetParam();
    demo::DemoSite site({.ringtoneSounds = 2});
    TempDir dir;
    const fs::path path = dir.path() / "铃声.mp3";
    std::string input = site.audioBytes(kFirstRingtoneSoundId + 1);
    // The demo sound already carries an ID3v2 tag, so tagging replaces a tag rather than adding
    // one.
    ASSERT_GT(id3Size(input), 0u);
    if (c.otherTags) {
        writeFile(path, input);
        {
            TagLib::MPEG::File file(path.c_str(), false);
            // An artist frame is added through TagLib, then a 128-byte ID3v1 trailer ("TAG" and
            // 125 bytes) is appended by hand.
            file.ID3v2Tag(true)->setArtist(TagLib::String("某歌手", TagLib::String::UTF8));
            ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
        }
        input = readFile(path) + "TAG" + std::string(125, 'v');
    }
    writeFile(path, input);

    const TagOutcome outcome = tagMp3File(path.string(), c.tags);
    ASSERT_TRUE(outcome.tagged) << outcome.reason;
    EXPECT_EQ(outcome.reason, "");
    EXPECT_EQ(folderContents(dir.path()).size(), 1u);  // no copy left beside it

    const std::string output = readFile(path);
    // What follows the tag is the sound as it came, byte for byte.
    EXPECT_TRUE(output.substr(id3Size(output)) == input.substr(id3Size(input)));

    ReadBack back = readTags(path.string());
    EXPECT_EQ(back.version, 3);
    EXPECT_EQ(back.text["TIT2"], c.tags.title);
    EXPECT_EQ(back.text["TALB"], c.tags.album);
    EXPECT_EQ(back.text["TCON"], "Ringtone");
    // The genre is plain ASCII, which TagLib writes as Latin-1 in an ID3v2.3 tag whatever it is given.
    for (const char* id : {"TIT2", "TALB"})
        EXPECT_TRUE(back.utf16[id]) << id;
    // The link is stored as percent-encoded UTF-8: in the Awkward case the host, path and query
    // all come out escaped, and the raw WOAF body holds exactly those bytes.
    EXPECT_EQ(back.url, c.storedUrl);
    EXPECT_EQ(rawFrame(output, "WOAF"), c.storedUrl);
    EXPECT_EQ(rawFrame(output, "TIT2").substr(0, 1), "\x01");  // UTF-16 with a byte-order mark
    if (c.otherTags)
        EXPECT_EQ(back.text["TPE1"], "某歌手");

    // ffprobe must read the same title, album and genre.
    const auto probed = probe(path.string(), "format_tags=title,album,genre");
    EXPECT_EQ(probed.at("TAG:title"), c.tags.title);
    EXPECT_EQ(probed.at("TAG:album"), c.tags.album);
    EXPECT_EQ(probed.at("TAG:genre"), "Ringtone");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagTable,
    ::testing::Values(TagCase{"Plain",
                              {"来电彩铃2", "整首铃声", "http://127.0.0.1:18080/sound/950002"},
                              "http://127.0.0.1:18080/sound/950002",
                              false},
                      TagCase{"Awkward",
                              {"粗体 & 名字 «夜曲» 🎵", "疑难 & 杂症", "http://例子.test/声音/1?名=值"},
                              "http://%E4%BE%8B%E5%AD%90.test/%E5%A3%B0%E9%9F%B3/1?%E5%90%8D=%E5%80%BC",
                              false},
                      TagCase{"KeepsOthers",
                              {"平安无事", "时好时坏", "http://127.0.0.1/sound/98007"},
                              "http://127.0.0.1/sound/98007",
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file TagLib cannot take as an MP3 stays exactly as it was, with a reason.
TEST(TagRefused, FileLeftByteForByte)
{
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // An HTML error page and an empty file.
    const std::vector<Case> cases = {
        {"<!DOCTYPE html><html><head><title>出错了</title></head><body>服务器忙</body></html>", "不是 MP3"},
        {"", "空"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path path = dir.path() / "a.mp3";
        writeFile(path, c.bytes);
        const TagOutcome outcome = tagMp3File(path.string(), {"名", "类", "http://x.test/sound/1"});
        EXPECT_FALSE(outcome.tagged);
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        EXPECT_TRUE(readFile(path) == c.bytes);
        EXPECT_EQ(folderContents(dir.path()).size(), 1u);
    }
}

// Through a real download: the hook tags the hidden file before it takes its name, and the
// end's size is the size saved. Without a hook the file is the site's bytes exactly.
TEST(TagHook, TagsDuringADownloadAndOnlyWhenAsked)
{
    demo::DemoSite site({.ringtoneSounds = 2});
    ASSERT_TRUE(site.start());
    const int id = kFirstRingtoneSoundId;
    const std::string address = site.baseUrl() + site.audioPath(id);
    const std::string sent = site.audioBytes(id);
    TempDir dir;
    DownloadEngine engine;

    EventLog plainLog;
    // Without a hook, the saved file is exactly what the site sent.
    const std::string plain = dir.file("原样.mp3");
    EXPECT_EQ(runTask(engine, makeTask(address, plain, plainLog), plainLog), (Codes{3, 4}));
    EXPECT_TRUE(readFile(plain) == sent);

    EventLog log;
    const std::string target = dir.file("来电彩铃1.mp3");
    DownloadTask task = makeTask(address, target, log);
    // The hook writes its outcome into note. "not run" shows whether it ran at all, and a
    // successful tag leaves the note empty.
    auto note = std::make_shared<std::string>("not run");
    const SoundTags tags{"来电彩铃1", "整首铃声", site.baseUrl() + site.soundPagePath(id)};
    auto hook = makeTagHook(tags, note);
    bool targetSeenEarly = true;
    std::string hookPath;
    // Wraps the hook to record whether the target already exists and which path the hook was
    // handed.
    task.fileFinishedCallback = [&](const std::string& partial) {
        targetSeenEarly = fs::exists(target);
        hookPath = partial;
        hook(partial);
    };
    EXPECT_EQ(runTask(engine, task, log), (Codes{3, 4})) << log.messages();
    EXPECT_FALSE(targetSeenEarly);
    EXPECT_NE(hookPath, target);
    // The hook gets a different path in the same folder, so the finished file takes its name only
    // afterwards.
    EXPECT_EQ(fs::path(hookPath).parent_path(), fs::path(target).parent_path());
    EXPECT_EQ(*note, "");
    const std::string saved = readFile(target);
    // The value logged under code 4 is the size after tagging, not the size that was sent.
    EXPECT_EQ(log.valueOf(4), static_cast<int64_t>(saved.size()));
    EXPECT_TRUE(saved.substr(id3Size(saved)) == sent.substr(id3Size(sent)));
    ReadBack back = readTags(target);
    EXPECT_EQ(back.text["TIT2"], tags.title);
    EXPECT_EQ(back.url, tags.pageUrl);
    // Only the two targets remain; no hidden file is left behind.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"原样.mp3", "来电彩铃1.mp3"}));

    // The site answers an error page with a 200: saved as it came, the note says why.
    EventLog pageLog;
    const std::string page = dir.file("页面.mp3");
    // The sound page answers with HTML under a 200, so the download succeeds but the hook refuses
    // the file.
    DownloadTask pageTask = makeTask(site.baseUrl() + site.soundPagePath(id), page, pageLog);
    pageTask.fileFinishedCallback = makeTagHook(tags, note);
    EXPECT_EQ(runTask(engine, pageTask, pageLog), (Codes{3, 4}));
    EXPECT_NE(note->find("不是 MP3"), std::string::npos) << *note;
    // The page is saved unchanged and still starts with the doctype.
    EXPECT_EQ(readFile(page).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(pageLog.valueOf(4), static_cast<int64_t>(readFile(page).size()));
}

}  // namespace
}  // namespace rf::test
