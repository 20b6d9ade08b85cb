/*
 * Tests makeRingtone, which turns a sound file into an .m4r AAC ringtone beside it, titled as
 * given, and checks the result through ffprobe and ffmpeg. A 60-second or a ten-minute sound is
 * cut to 40 seconds with a fade over the last second. A name that is already taken gets a numbered
 * suffix, and a name too long with the new extension loses whole characters. Bad input yields made
 * false with a reason, and the folder is left holding only the untouched source.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

#include "demo_catalogue.h"
#include "demo_site.h"
#include "ringtone/m4r_maker.h"
#include "ringtone_test_support.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "tone_mp3.h"

namespace rf::test {
namespace {

namespace fs = std::filesystem;
using demo::kFirstRingtoneSoundId;

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// An empty value, which probe gives when ffprobe did not report the key, becomes -1, so the range
// checks fail instead of std::stod throwing.
double seconds(const std::string& text)
{
    return text.empty() ? -1 : std::stod(text);
}

// The probe of a ringtone the way a phone sees it.
void expectRingtone(const std::string& path, const std::string& title, double minSeconds, double maxSeconds)
{
    // AAC LC at 44.1 kHz in an MP4 container branded "M4A " (with its trailing space), carrying
    // the title as a tag.
    const auto stream = probe(path, "stream=codec_name,profile,sample_rate");
    EXPECT_EQ(stream.at("codec_name"), "aac");
    EXPECT_EQ(stream.at("profile"), "LC");
    EXPECT_EQ(stream.at("sample_rate"), "44100");
    const auto format = probe(path, "format=format_name,duration:format_tags=major_brand,title");
    EXPECT_NE(format.at("format_name").find("mp4"), std::string::npos);
    EXPECT_EQ(format.at("TAG:major_brand"), "M4A ");
    EXPECT_EQ(format.at("TAG:title"), title);
    const double duration = seconds(format.at("duration"));
    EXPECT_LE(duration, maxSeconds);
    EXPECT_GE(duration, minSeconds);
}

TEST(Ringtone, LongSoundIsCutAt39WithAOneSecondFade)
{
    demo::DemoSite site({.ringtoneSounds = 2});
    // The first demo sound runs 60 seconds, long enough to need the cut.
    ASSERT_EQ(demo::ringtoneSoundSeconds(0), 60);
    TempDir dir;
    const fs::path sound = dir.path() / "来电彩铃1.mp3";
    const std::string bytes = site.audioBytes(kFirstRingtoneSoundId);
    writeFile(sound, bytes);

    const RingtoneResult result = makeRingtone(sound.string(), "来电彩铃1");
    ASSERT_TRUE(result.made) << result.reason;
    EXPECT_TRUE(result.cut);
    EXPECT_EQ(result.path, (dir.path() / "来电彩铃1.m4r").string());
    // The source MP3 stays byte for byte as it was.
    EXPECT_TRUE(readFile(sound) == bytes);
    expectRingtone(result.path, "来电彩铃1", 39.9, 40.0);

    // The tone plays on to 39 s, then its level falls through the last second.
    const int rate = 8000;
    // 8000 samples a second are enough to measure loudness; the window from 39.75 to 40 s reads
    // samples 318000 to 320000.
    const std::vector<float> pcm = decodeMono(result.path, rate);
    // Reference loudness, taken from well before the fade begins.
    const double steady = level(pcm, rate, 37.0, 38.5);
    ASSERT_GT(steady, 0.1);
    double previous = steady;
    // Four quarter-second windows from 39 s, each quieter than the one before; the first is
    // compared with the steady level.
    for (double from = 39.0; from < 40.0; from += 0.25) {
        const double quarter = level(pcm, rate, from, from + 0.25);
        EXPECT_LT(quarter, previous) << from;
        previous = quarter;
    }
    EXPECT_LT(level(pcm, rate, 39.75, 40.0), 0.3 * steady);
}

TEST(Ringtone, ShortSoundKeepsItsLengthAndNamesAreNeverReused)
{
    demo::DemoSite site({.ringtoneSounds = 2});
    ASSERT_EQ(demo::ringtoneSoundSeconds(1), 30);
    TempDir dir;
    const fs::path sound = dir.path() / "来电彩铃2.mp3";
    writeFile(sound, site.audioBytes(kFirstRingtoneSoundId + 1));
    // A file that already holds the plain ringtone name and must not be overwritten.
    writeFile(dir.path() / "来电彩铃2.m4r", "mine");

    const RingtoneResult first = makeRingtone(sound.string(), "来电彩铃2");
    ASSERT_TRUE(first.made) << first.reason;
    EXPECT_FALSE(first.cut);
    EXPECT_EQ(fs::path(first.path).filename(), "来电彩铃2 (2).m4r");
    expectRingtone(first.path, "来电彩铃2", 29.9, 30.1);
    const RingtoneResult second = makeRingtone(sound.string(), "来电彩铃2");
    ASSERT_TRUE(second.made) << second.reason;
    EXPECT_EQ(fs::path(second.path).filename(), "来电彩铃2 (3).m4r");
    EXPECT_EQ(readFile(dir.path() / "来电彩铃2.m4r"), "mine");
    // The source, the existing file and the two numbered ringtones.
    EXPECT_EQ(folderContents(dir.path()).size(), 4u);
}

TEST(Ringtone, NameTooLongWithTheExtensionIsCutAtACharacter)
{
    TempDir dir;
    // 84 characters of three bytes, no extension: 252 bytes, and 256 with ".m4r".
    std::string stem;
    for (int i = 0; i < 84; ++i)
        stem += "铃";
    const fs::path sound = dir.path() / stem;
    writeFile(sound, demo::encodeToneMp3(440, 2));
    const RingtoneResult result = makeRingtone(sound.string(), "铃");
    ASSERT_TRUE(result.made) << result.reason;
    const std::string name = fs::path(result.path).filename().string();
    // One character drops, giving 249 bytes plus ".m4r" for 253, within 255. A sound with no
    // extension still gets .m4r.
    EXPECT_EQ(name, stem.substr(0, 83 * 3) + ".m4r");
    EXPECT_EQ(ringtoneFileName(stem + ".mp3", 255), stem.substr(0, 83 * 3) + ".m4r");
    EXPECT_EQ(ringtoneFileName("a.mp3", 255), "a.m4r");
    // That name needs 7 bytes; with a limit of 6 no whole character fits, so the result is empty.
    EXPECT_EQ(ringtoneFileName("铃.mp3", 6), "");
}

// One bad input: its bytes, whether a ringtone is still expected, and a fragment of the reason.
struct BadInput {
    const char* name;
    std::string bytes;
    bool made;
    const char* reason;  // part of the reason given
};

// A frame half way whose body is garbage behind an intact header.
std::string brokenHalfWay()
{
    // Scans from the middle for an MPEG frame sync (0xFF, then a byte with its top three bits set)
    // and overwrites the 40 bytes just past that frame's 4-byte header, leaving the header
    // readable.
    std::string mp3 = demo::encodeToneMp3(440, 30);
    size_t at = mp3.size() / 2;
    while (!(static_cast<unsigned char>(mp3[at]) == 0xFF && (static_cast<unsigned char>(mp3[at + 1]) & 0xE0) == 0xE0))
        ++at;
    mp3.replace(at + 4, 40, std::string(40, '\xFF'));
    return mp3;
}

class BadInputs : public ::testing::TestWithParam<BadInput> { };

TEST_P(BadInputs, ClearWordAndNothingLost)
{
    const BadInput& c = GetParam();
    TempDir dir;
    const fs::path sound = dir.path() / "声音.mp3";
    writeFile(sound, c.bytes);
    const RingtoneResult result = makeRingtone(sound.string(), "声音");
    EXPECT_EQ(result.made, c.made) << result.reason;
    // An empty fragment, as in the ten-minute case, is always found.
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    EXPECT_TRUE(readFile(sound) == c.bytes);
    std::map<std::string, std::string> expected = {{"声音.mp3", c.bytes}};
    auto contents = folderContents(dir.path());
    // When a ringtone is made it is checked and then removed from the listing, so what remains
    // must be the untouched source alone.
    if (c.made) {
        ASSERT_EQ(contents.count("声音.m4r"), 1u);
        expectRingtone(result.path, "声音", 39.9, 40.0);
        contents.erase("声音.m4r");
    }
    EXPECT_TRUE(contents == expected);
}

// The ten-minute sound is still made, cut to the same 40 seconds as the long demo sound.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs,
                         ::testing::Values(BadInput{"ErrorPage", "<!DOCTYPE html><html><body>出错了</body></html>",
                                                    false, "不是音频文件"},
                                           BadInput{"BrokenFrameHalfWay", brokenHalfWay(), false, "秒处损坏"},
                                           BadInput{"ZeroLength", "", false, "空"},
                                           BadInput{"FifthOfASecond", demo::encodeToneMp3(440, 0.2), false, "太短"},
                                           BadInput{"TenMinutes", demo::encodeToneMp3(440, 600), true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that fails half way (the file size limit stands in for a full disk) leaves no
// ringtone, whole or partial.
TEST(Ringtone, FailedWriteLeavesNothing)
{
    TempDir dir;
    const fs::path sound = dir.path() / "满.mp3";
    const std::string bytes = demo::encodeToneMp3(440, 30);
    writeFile(sound, bytes);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 64 KiB, below what this ringtone needs, so the write fails part way through.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RingtoneResult result = makeRingtone(sound.string(), "满");
    // The limit and the handler are restored right after the call, before any check, so later
    // writes are unaffected.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result.made);
    EXPECT_NE(result.reason.find("写入铃声失败"), std::string::npos) << result.reason;
    // Only the source remains, with no ringtone, whole or partial.
    EXPECT_TRUE(folderContents(dir.path()) == (std::map<std::string, std::string>{{"满.mp3", bytes}}));
}

}  // namespace
}  // namespace rf::test
