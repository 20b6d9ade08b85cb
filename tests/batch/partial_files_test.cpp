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

