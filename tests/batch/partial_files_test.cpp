#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/partial_files.h"
#include "download/temp_file.h"
#include "support/temp_dir.h"

using namespace rf;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes = "x")
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A partial file as the engine itself leaves it when its process dies mid-download.
std::string leaveEnginePartial(const std::string& targetPath)
{
    DownloadFailure failure;
    std::unique_ptr<TempFile> file = TempFile::createBeside(targetPath, 255, &failure);
    EXPECT_TRUE(file) << failure.message;
    const std::string path = file->path();
    // The engine removes its file when destroyed: a second link keeps it, as a kill would.
    const fs::path kept = fs::path(path).parent_path() / "kept";
    fs::create_hard_link(path, kept);
    file.reset();
    fs::rename(kept, path);
    return fs::path(path).filename().string();
}

}  // namespace

TEST(PartialFiles, OnlyTheExactShapeIsTheEngines)
{
    struct Case {
        const char* name;
        bool partial;
    } cases[] = {
        {".ring.mp3.abc123xy.part", true},
        {"..abcdefgh.part", true},  // the engine cut the name away entirely
        {".a.b.c.mp3.00000000.part", true},
        {"ring.mp3.abc123xy.part", false},    // not hidden
        {".ring.mp3.ABC123XY.part", false},   // the engine's tags are lower case
        {".ring.mp3.abc123x.part", false},    // seven
        {".ring.mp3.abc123xyz.part", false},  // nine
        {".ring.mp3.abc-23xy.part", false},
        {".ring.mp3.abc123xy.part.mp3", false},
        {".ring.mp3.abc123xy.PART", false},
        {".ring.mp3abc123xy.part", false},  // no dot before the tag
        {".abc123xy.part", false},          // too short to hold a stem and its dots
        {".part", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPartialFileName(c.name), c.partial) << c.name;
}

TEST(PartialFiles, ATargetOwnsOnlyItsOwnPartials)
{
    EXPECT_TRUE(isPartialFileFor(".ring.mp3.abc123xy.part", "ring.mp3", 255));
    EXPECT_FALSE(isPartialFileFor(".ring.mp3.abc123xy.part", "ring", 255));
    EXPECT_FALSE(isPartialFileFor(".ring.mp3.x.abc123xy.part", "ring.mp3", 255));
    EXPECT_FALSE(isPartialFileFor(".xring.mp3.abc123xy.part", "ring.mp3", 255));
    EXPECT_FALSE(isPartialFileFor(".ring.mp3.abc123xy.part", "", 255));
    // A long name is cut to leave room for the decoration, never inside a character.
    const std::string longName = std::string(238, 'a') + "\xE9\x93\x83.mp3";  // 245 bytes
    EXPECT_TRUE(isPartialFileFor("." + std::string(238, 'a') + ".abc123xy.part", longName, 255));
    EXPECT_FALSE(isPartialFileFor("." + longName + ".abc123xy.part", longName, 255));
}

TEST(PartialFiles, RemovesTheTargetsLeftoversAndNothingElse)
{
    test::TempDir dir;
    const std::string target = dir.file("来电铃声.mp3");
    const std::string first = leaveEnginePartial(target);
    const std::string second = leaveEnginePartial(target);
    const std::string longTarget = dir.file(std::string(240, 'b') + "铃.mp3");  // 247 bytes
    const std::string longPartial = leaveEnginePartial(longTarget);
    const std::set<std::string> survivors = {
        "来电铃声.mp3",                // the target itself
        "来电铃声.mp3.abc123xy.part",  // not hidden
        ".来电铃声.mp3.ABC123XY.part",
        ".来电铃声.mp3.abc123x.part",
        ".来电铃声.mp3.abc123xy.part.bak",
        ".来电铃声 (2).mp3.abc123xy.part",  // another target's
        ".来电铃声.abc123xy.part",
        "notes.txt",
    };
    for (const std::string& name : survivors)
        writeFile(dir.path() / name);
    fs::create_directory(dir.path() / ".来电铃声.mp3.dir12345.part");  // a folder: never touched

    PartialCleanup cleanup = removePartialFilesFor(target);
    EXPECT_EQ(cleanup.error, "");
    EXPECT_EQ(std::set<std::string>(cleanup.removed.begin(), cleanup.removed.end()),
              (std::set<std::string>{first, second}));
    std::set<std::string> expected = survivors;
    expected.insert(longPartial);
    expected.insert(".来电铃声.mp3.dir12345.part");
    EXPECT_EQ(namesIn(dir.path()), expected);

    cleanup = removePartialFilesFor(longTarget);
    EXPECT_EQ(cleanup.removed, std::vector<std::string>{longPartial});
}

TEST(PartialFiles, RemovesEveryPartialOfTheFolderOnly)
{
    test::TempDir dir;
    const std::string a = leaveEnginePartial(dir.file("a.mp3"));
    const std::string b = leaveEnginePartial(dir.file("铃声 b.mp3"));
    fs::create_directory(dir.path() / "sub");
    const std::string nested = leaveEnginePartial((dir.path() / "sub" / "c.mp3").string());
    writeFile(dir.path() / "a.mp3", "whole");
    writeFile(dir.path() / ".a.mp3.abc123xy.part.txt");
    fs::create_symlink(dir.path() / "a.mp3", dir.path() / ".link.mp3.abc123xy.part");

    const PartialCleanup cleanup = removeAllPartialFiles(dir.path().string() + "/");
    EXPECT_EQ(cleanup.error, "");
    EXPECT_EQ(std::set<std::string>(cleanup.removed.begin(), cleanup.removed.end()), (std::set<std::string>{a, b}));
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"a.mp3", ".a.mp3.abc123xy.part.txt", ".link.mp3.abc123xy.part", "sub"}));
    EXPECT_EQ(namesIn(dir.path() / "sub"), std::set<std::string>{nested});
}

TEST(PartialFiles, AContinuedSessionRemovesItsOwnPartialFilesOnly)
{
    test::TempDir dir;
    const std::string own = leaveEnginePartial(dir.file("a.mp3"));
    const std::string ownGone = leaveEnginePartial(dir.file("b.mp3"));
    fs::remove(dir.path() / ownGone);
    // Another instance sharing the save folder, its download still running.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DownloadFailure failure;
        const std::unique_ptr<TempFile> live = TempFile::createBeside(dir.file("a.mp3"), 255, &failure);
        const std::string name = live ? fs::path(live->path()).filename().string() : std::string();
        (void)!::write(ready[1], name.c_str(), name.size() + 1);
        for (;;)
            ::pause();
    }
    char buffer[512] = {};
    ASSERT_GT(::read(ready[0], buffer, sizeof buffer - 1), 1);
    const std::string othersLive = buffer;
    // What the user made: a look-alike of the engine's shape, and files the session names but
    // that are no partial file of ours (a session file edited by hand, a link).
    const std::string lookAlike = ".a.mp3.abc123xy.part";
    writeFile(dir.path() / lookAlike, "mine");
    writeFile(dir.path() / "a.mp3", "whole");
    fs::create_symlink(dir.path() / "a.mp3", dir.path() / ".link.mp3.abc123xy.part");

    const PartialCleanup cleanup = removeSessionPartialFiles(
        {dir.file(own), dir.file(ownGone), dir.file("a.mp3"), dir.file(".link.mp3.abc123xy.part")});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(cleanup.error, "");
    EXPECT_EQ(cleanup.removed, std::vector<std::string>{own});
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{othersLive, lookAlike, "a.mp3", ".link.mp3.abc123xy.part"}));
}

TEST(PartialFiles, AMissingFolderHasNothingToRemove)
{
    test::TempDir dir;
    const PartialCleanup cleanup = removeAllPartialFiles(dir.file("gone"));
    EXPECT_TRUE(cleanup.removed.empty());
    EXPECT_EQ(cleanup.error, "");
    EXPECT_TRUE(removePartialFilesFor(dir.file("gone/a.mp3")).removed.empty());
}
