// The one name a sound gets on disk: decided from its raw name, the disk and the record, and
// moved to the next free "(n)" when it is taken before the download ends.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "../download/engine_test_support.h"
#include "batch/duplicate_decision.h"
#include "batch/safe_file_name.h"
#include "web/codepage.h"

using namespace rf;

namespace {

std::string a(const char* utf8)
{
    return utf8ToAnsi(utf8);
}

// A save folder and record in memory: which names hold a file, and from which sound.
struct Folder {
    std::map<std::string, std::string> files;  // name -> the sound recorded for it ("" none)
    std::set<std::string> recordedOnly;        // recorded names whose file was deleted
    std::vector<std::string> asked;            // the names factsOf was asked about

    NameLookup lookup(const std::string& page)
    {
        NameLookup l;
        l.factsOf = [this, page](const std::string& name) {
            asked.push_back(name);
            RowFacts facts;
            for (const auto& [file, from] : files) {
                if (from == page)
                    facts.soundRecorded = facts.recordedFileOnDisk = true;
            }
            const auto it = files.find(name);
            facts.targetExists = it != files.end();
            if (facts.targetExists && !it->second.empty())
                facts.targetFromThisSound = it->second == page;
            return facts;
        };
        l.isFree = [this](const std::string& name) { return !files.count(name) && !recordedOnly.count(name); };
        l.nameMax = 255;
        return l;
    }
};

}  // namespace

TEST(NameDecision, OneSafeNameThenTheFirstFreeNumberedOne)
{
    struct Case {
        const char* what;
        std::string raw;
        std::map<std::string, std::string> files;
        std::set<std::string> recordedOnly;
        RowAction action;
        std::string base;
        std::string name;
        bool noFreeName = false;
    } cases[] = {
        {"a plain name", a("来电.mp3"), {}, {}, RowAction::Download, a("来电.mp3"), a("来电.mp3")},
        {"dots", "Love....mp3", {}, {}, RowAction::Download, "Love___.mp3", "Love___.mp3"},
        {"a slash", "24/7.mp3", {}, {}, RowAction::Download, "24_7.mp3", "24_7.mp3"},
        {"a way out of the folder", "../x.mp3", {}, {}, RowAction::Download, "_._x.mp3", "_._x.mp3"},
        {"an empty name", "", {}, {}, RowAction::Download, "_", "_"},
        // The safe name is what is compared: another sound's "Love___.mp3" is taken.
        {"another sound holds the safe name",
         "Love....mp3",
         {{"Love___.mp3", "http://h/other"}},
         {},
         RowAction::DownloadBeside,
         "Love___.mp3",
         "Love___ (2).mp3"},
        {"numbers on disk and in the record are skipped",
         "24/7.mp3",
         {{"24_7.mp3", "http://h/other"}, {"24_7 (2).mp3", ""}},
         {"24_7 (3).mp3"},
         RowAction::DownloadBeside,
         "24_7.mp3",
         "24_7 (4).mp3"},
        {"this sound's own file",
         "24/7.mp3",
         {{"24_7.mp3", "http://h/this"}},
         {},
         RowAction::Duplicate,
         "24_7.mp3",
         "24_7.mp3"},
        {"a file nobody recorded",
         "Love....mp3",
         {{"Love___.mp3", ""}},
         {},
         RowAction::Duplicate,
         "Love___.mp3",
         "Love___.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder{c.files, c.recordedOnly, {}};
        const NameDecision d = decideFileName(c.raw, folder.lookup("http://h/this"));
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.baseName, c.base);
        EXPECT_EQ(d.fileName, c.name);
        EXPECT_EQ(d.noFreeName, c.noFreeName);
        EXPECT_EQ(folder.asked, std::vector<std::string>{c.base});  // never the raw name
    }

    // A name as long as a safe name gets may be: its number takes the stem's place, so the
    // task's own safe form keeps it and the engine's hidden name still fits.
    const std::string longRaw = std::string(kSafeFileNameMax - 4, 'x') + ".mp3";
    Folder longFolder{{{longRaw, "http://h/other"}}, {}, {}};
    const NameDecision longer = decideFileName(longRaw, longFolder.lookup("http://h/this"));
    EXPECT_EQ(longer.fileName, std::string(kSafeFileNameMax - 8, 'x') + " (2).mp3");
    EXPECT_EQ(safeFileName(longer.fileName), longer.fileName);

    // Every numbered name taken: the row fails rather than replace a file.
    Folder full{{{"x.mp3", "http://h/other"}}, {}, {}};
    NameLookup lookup = full.lookup("http://h/this");
    lookup.isFree = [](const std::string&) { return false; };
    const NameDecision d = decideFileName("x.mp3", lookup);
    EXPECT_EQ(d.action, RowAction::DownloadBeside);
    EXPECT_TRUE(d.noFreeName);
}

TEST(NameDecision, ANameTakenLaterMovesToTheNextFreeNumber)
{
    struct Case {
        const char* what;
        std::vector<std::string> onDisk;
        std::string current;  // the task's name when the engine asks
        int32_t answer;
        std::string moved;
    } cases[] = {
        {"taken", {"a.mp3"}, "a.mp3", kHandlerRenamed, "a (2).mp3"},
        {"the next taken too", {"a.mp3", "a (2).mp3"}, "a.mp3", kHandlerRenamed, "a (3).mp3"},
        {"a numbered name taken", {"a.mp3", "a (2).mp3"}, "a (2).mp3", kHandlerRenamed, "a (3).mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const std::string& name : c.onDisk)
            std::ofstream(dir.file(name)) << "old";
        DownloadTask task;
        task.localPath = dir.file(c.current);
        EXPECT_EQ(answerNameTaken(&task, "a.mp3"), c.answer);
        EXPECT_EQ(task.localPath, dir.file(c.moved));
    }
}

TEST(NameDecision, TheEngineSavesUnderTheNextNumberWhenTheNameIsTakenDuringTheDownload)
{
    const auto server = test::startEngineServer();
    test::TempDir dir;
    DownloadEngine engine;
    test::EventLog log;
    const std::string base = "Love___.mp3";
    log.onFileExists = [&](DownloadTask* task) { return answerNameTaken(task, base); };
    DownloadTask task = test::makeTask(server->baseUrl() + "/ranged/5000.mp3", dir.file(base), log);
    // The name is taken once the download is under way (its size known), before it is whole.
    task.notifyCallback = [&, logged = task.notifyCallback](int32_t code, int64_t item, int64_t value, int64_t extra,
                                                            DownloadTask* running) {
        if (code == kEventFileSize)
            std::ofstream(dir.file(base)) << "the user's";
        return logged(code, item, value, extra, running);
    };
    EXPECT_EQ(test::runTask(engine, task, log), (test::Codes{kEventFileSize, kEventFileExists, kEventTaskEnded}));
    EXPECT_EQ(test::listDir(dir.path()), (std::vector<std::string>{"Love___ (2).mp3", base}));
    EXPECT_EQ(test::readFile(dir.file(base)), "the user's");
    EXPECT_TRUE(test::readFile(dir.file("Love___ (2).mp3")) == test::sampleBody(5000));
}
