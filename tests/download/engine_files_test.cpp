/*
 * Checks what the engine does when its target path already exists, appears during a download, or
 * cannot be written. Each case puts files holding "old" in a temporary folder and scripts the
 * answers returned from onFileExists. It then runs a 5000-byte ranged download and compares the
 * returned codes, the folder listing, the untouched old files and the bytes of the file that got
 * the download.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace rf::test {
namespace {

using Names = std::vector<std::string>;

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct ExistsCase {
    std::vector<int32_t> answers;  // to the code 18s in turn
    Names existing;
    Codes codes;
    Names after;
    const char* saved;  // the file holding the download, or null
};

class EngineFileExists : public ::testing::TestWithParam<ExistsCase> { };

TEST_P(EngineFileExists, NeverReplacesAndFollowsTheAnswer)
{
    const ExistsCase& c = GetParam();
    const auto server = startEngineServer();
    TempDir dir;
    for (const std::string& name : c.existing)
        writeFile(dir.file(name), "old");
    DownloadEngine engine;
    EventLog log;
    const std::string other = dir.file("other.mp3");
    size_t asked = 0;
    log.onFileExists = [&](DownloadTask* task) {
        // Answers are used in order, and the last one repeats once the list runs out. With
        // {kHandlerRenamed, kGiveUp}, the first call gets index 0 and every later call gets index
        // 1. Every case lists at least one answer.
        const int32_t answer = c.answers.at(std::min(asked++, c.answers.size() - 1));
        // The handler moves the task to other.mp3 itself. In the last case that name also exists,
        // so the engine asks again and gets kGiveUp.
        if (answer == kHandlerRenamed)
            task->localPath = other;
        return answer;
    };

    EXPECT_EQ(runTask(engine, makeTask(server->baseUrl() + "/ranged/5000.mp3", dir.file("a.mp3"), log), log), c.codes);
    EXPECT_EQ(listDir(dir.path()), c.after);
    for (const std::string& name : c.existing)
        EXPECT_EQ(readFile(dir.file(name)), "old") << name;
    // writeFile stored the three bytes of "old".
    EXPECT_EQ(log.events().front().item, 3);  // the size of the existing file
    if (c.saved) {
        EXPECT_TRUE(readFile(dir.file(c.saved)) == sampleBody(5000));
    }
}

// kPickNewName takes the first free "(n)" suffix: a(1), or a(2) when a(1) is already there.
// kGiveUp saves nothing, and only the old a.mp3 remains.
INSTANTIATE_TEST_SUITE_P(
    Answers, EngineFileExists,
    ::testing::Values(
        ExistsCase{{kPickNewName}, {"a.mp3"}, {18, 3, 4}, {"a(1).mp3", "a.mp3"}, "a(1).mp3"},
        ExistsCase{{kPickNewName}, {"a.mp3", "a(1).mp3"}, {18, 3, 4}, {"a(1).mp3", "a(2).mp3", "a.mp3"}, "a(2).mp3"},
        ExistsCase{{kGiveUp}, {"a.mp3"}, {18, 9, 4}, {"a.mp3"}, nullptr},
        ExistsCase{{kHandlerRenamed}, {"a.mp3"}, {18, 3, 4}, {"a.mp3", "other.mp3"}, "other.mp3"},
        // The handler's name exists as well: asked again.
        ExistsCase{
            {kHandlerRenamed, kGiveUp}, {"a.mp3", "other.mp3"}, {18, 18, 9, 4}, {"a.mp3", "other.mp3"}, nullptr}));

TEST(EngineFiles, NameThatAppearsDuringTheDownloadIsKept)
{
    const auto server = startEngineServer();
    TempDir dir;
    DownloadEngine engine;
    EventLog log;
    const std::string target = dir.file("a.mp3");
    ASSERT_TRUE(addTask(engine, makeTask(server->baseUrl() + "/slow/300000.mp3", target, log)));
    ASSERT_TRUE(waitForData(engine, log)) << log.messages();
    // The target did not exist when the task started but does before it ends. The listing must
    // show only a.mp3 with "late" in it, so the partial download is not left behind.
    writeFile(target, "late");
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.codes(), (Codes{3, 18, 9, 4}));
    EXPECT_EQ(listDir(dir.path()), Names{"a.mp3"});
    EXPECT_EQ(readFile(target), "late");
}

TEST(EngineFiles, UnwritablePlacesFailWithoutATrace)
{
    const auto server = startEngineServer();
    TempDir dir;
    writeFile(dir.file("file"), "x");
    DownloadEngine engine;
    // One engine serves both tasks: a parent folder that is missing, and a parent that is a
    // regular file. Each task gets its own log.
    for (const std::string& path : {dir.file("missing/a.mp3"), dir.file("file/a.mp3")}) {
        EventLog log;
        EXPECT_EQ(runTask(engine, makeTask(server->baseUrl() + "/ranged/5000.mp3", path, log), log), (Codes{9, 4}))
            << path;
    }
    // Only the file written above remains, so neither failure created a folder or a partial file.
    EXPECT_EQ(listDir(dir.path()), Names{"file"});
}

}  // namespace
}  // namespace rf::test
