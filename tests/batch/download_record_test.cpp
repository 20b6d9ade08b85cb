/*
 * Tests for DownloadRecord and the duplicate decisions built on it. DownloadRecord is an SQLite
 * file that maps each sound page to the files saved from it, and each file back to its page.
 * decideRow turns a RowFacts value into a RowAction, and numberedFileName makes "stem (n).ext"
 * names within a byte limit. gatherRowFacts, freeBesideName and decideFileName combine the record
 * with what is on disk. A record must be opened with open() or ensureOpen() before add() writes
 * anything. Damaged or foreign files are set aside, and two instances can share one file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "batch/download_record.h"
#include "batch/duplicate_decision.h"
#include "support/temp_dir.h"
#include "web/codepage.h"

using namespace rf;

namespace {

std::string a(const char* utf8)
{
    // Expected names are written in UTF-8 and converted to the code page the record and the
    // decisions use.
    return utf8ToAnsi(utf8);
}

QString recordPath(const test::TempDir& dir)
{
    return QString::fromStdString(dir.file("data/downloads.sqlite"));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // Unlike the session test's helper, this one creates the parent folders, since the record's
    // data folder does not exist yet.
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void touch(const std::string& ansiPath, const std::string& bytes = "mp3")
{
    // Paths are kept in code-page text; they are converted to UTF-8 only to open the file on disk.
    std::ofstream(ansiToUtf8(ansiPath), std::ios::binary) << bytes;
}

// Runs SQL on the file through a connection of its own, as another program would.
void runSql(const QString& path, const QStringList& statements)
{
    {
        // The inner scope ends the connection's handles before removeDatabase drops the "fixture"
        // name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& s : statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
    }
    QSqlDatabase::removeDatabase("fixture");
}

QByteArray validRecordBytes(const test::TempDir& dir)
{
    // Thirty rows with file paths over 1000 bytes long make the file larger than three 4096-byte
    // pages. The trashed-page case depends on that.
    const QString path = QString::fromStdString(dir.file("model.sqlite"));
    {
        DownloadRecord record(path);
        EXPECT_EQ(record.open().status, DownloadRecord::OpenStatus::Opened);
        QString error;
        for (int i = 0; i < 30; ++i)
            record.add("http://h/s/" + std::to_string(i), "/m/" + std::string(1000, 'x') + std::to_string(i), i,
                       1700000000, &error);
    }
    return readAll(path);
}

}  // namespace

TEST(RowDecision, RecordAndDiskDecideTheRow)
{
    const std::optional<bool> none;
    struct Case {
        const char* what;
        RowFacts facts;
        RowAction action;
    } cases[] = {
        {"new sound, free name", {false, false, false, none, false}, RowAction::Download},
        {"recorded, file still there", {true, true, true, true, false}, RowAction::Duplicate},
        {"recorded, saved beside before", {true, true, true, false, false}, RowAction::Duplicate},
        {"recorded, file gone", {true, false, false, none, false}, RowAction::Download},
        {"recorded, file gone, option on", {true, false, false, none, true}, RowAction::SkipRecorded},
        {"recorded, file gone, option on, name taken", {true, false, true, false, true}, RowAction::SkipRecorded},
        {"name taken by another sound", {false, false, true, false, false}, RowAction::DownloadBeside},
        {"name taken, no record", {false, false, true, none, false}, RowAction::Duplicate},
        {"name taken, recorded from this sound", {false, false, true, true, false}, RowAction::Duplicate},
        {"option on, sound never recorded", {false, false, false, none, true}, RowAction::Download},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideRow(c.facts), c.action) << c.what;
}

TEST(RowDecision, NumberedNamesFitTheFolder)
{
    // " (n)" goes before the last extension. Without an extension, or when the name starts with a
    // dot, it is added at the end.
    EXPECT_EQ(numberedFileName("来电铃声.mp3", 2, 255), "来电铃声 (2).mp3");
    EXPECT_EQ(numberedFileName("a.b.mp3", 13, 255), "a.b (13).mp3");
    EXPECT_EQ(numberedFileName("noext", 3, 255), "noext (3)");
    EXPECT_EQ(numberedFileName(".mp3", 2, 255), ".mp3 (2)");
    // The stem gives way, never inside a character.
    EXPECT_EQ(numberedFileName(std::string(244, 'a') + "铃.mp3", 2, 255),
              std::string(244, 'a') + "铃 (2).mp3");  // 255 bytes: fits as it is
    const std::string longName = std::string(246, 'a') + "铃.mp3";
    const std::optional<std::string> cut = numberedFileName(longName, 2, 255);
    ASSERT_TRUE(cut);
    // 246 + 3 + 4 + 4 = 257 is over 255, so the whole 3-byte character goes, not part of it,
    // leaving 254 bytes.
    EXPECT_EQ(*cut, std::string(246, 'a') + " (2).mp3");
    // The stem "a" plus " (2).mp3" is 9 bytes, over the limit of 8. An empty stem is not offered,
    // so the result is nullopt.
    EXPECT_EQ(numberedFileName("a.mp3", 2, 8), std::nullopt);  // " (2).mp3" alone fills it
}

TEST(DownloadRecord, KeepsWhatWasDownloadedAcrossOpenings)
{
    test::TempDir dir;
    QString error;
    {
        DownloadRecord record(recordPath(dir));
        ASSERT_EQ(record.open().status, DownloadRecord::OpenStatus::Opened);
        // The arguments are the page, the file, then two numbers. A page may have several files,
        // as the third call shows.
        ASSERT_TRUE(record.add("http://h/s/1", a("/m/来电铃声.mp3"), 1234, 1700000000, &error));
        ASSERT_TRUE(record.add("http://h/s/2", a("/m/来电铃声 (2).mp3"), 99, 1700000001, &error));
        ASSERT_TRUE(record.add("http://h/s/1", a("/n/来电铃声.mp3"), 1234, 1700000002, &error));
    }
    // A fresh object on the same path must see what the first one wrote.
    DownloadRecord record(recordPath(dir));
    ASSERT_EQ(record.open().status, DownloadRecord::OpenStatus::Opened);
    // The file added last comes first.
    EXPECT_EQ(record.filesOf("http://h/s/1"), (std::vector<std::string>{a("/n/来电铃声.mp3"), a("/m/来电铃声.mp3")}));
    EXPECT_EQ(record.pageOf(a("/m/来电铃声 (2).mp3")), "http://h/s/2");
    EXPECT_EQ(record.pageOf(a("/m/other.mp3")), std::nullopt);
    EXPECT_TRUE(record.filesOf("http://h/s/3").empty());
}

TEST(DownloadRecord, ANotOpenedRecordAnswersNothingAndRefusesToWrite)
{
    test::TempDir dir;
    DownloadRecord record(recordPath(dir));
    QString error;
    // Without open(), writes fail, reads are empty, and no file is created.
    EXPECT_FALSE(record.add("p", "/f", 1, 1, &error));
    EXPECT_TRUE(record.filesOf("p").empty());
    EXPECT_FALSE(QFileInfo::exists(recordPath(dir)));
}

TEST(DownloadRecord, DamagedOrForeignFilesAreSetAsideAndANewRecordBegins)
{
    test::TempDir model;
    const QByteArray valid = validRecordBytes(model);
    // Bytes 4096 to 12287 are overwritten below, so the file must reach past them.
    ASSERT_GT(valid.size(), 3 * 4096);
    QByteArray middleTrashed = valid;
    for (int i = 4096; i < 3 * 4096; ++i)
        middleTrashed[i] = static_cast<char>(i * 7);
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList sql;  // run instead of writing bytes
    } cases[] = {
        {"text", "this is not a database at all, just some words\n", {}},
        {"binary", QByteArray(5000, '\xAB'), {}},
        {"cut short", valid.left(valid.size() / 3), {}},
        {"header only", valid.left(100), {}},
        {"a trashed page", middleTrashed, {}},
        {"another program's database",
         {},
         {"CREATE TABLE settings (k TEXT, v TEXT)", "INSERT INTO settings VALUES ('a', 'b')"}},
        {"another version", {}, {"CREATE TABLE downloads (x)", "PRAGMA user_version = 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const QString path = recordPath(dir);
        if (c.sql.isEmpty()) {
            writeAll(path, c.bytes);
        } else {
            // SQLite does not create missing folders, so the data folder must exist before runSql
            // opens the file.
            std::filesystem::create_directories(dir.path() / "data");
            runSql(path, c.sql);
        }
        // Kept to check that the set-aside copy matches what was there byte for byte.
        const QByteArray before = readAll(path);

        DownloadRecord record(path);
        const DownloadRecord::OpenResult result = record.open();
        EXPECT_EQ(result.status, DownloadRecord::OpenStatus::SetAside) << result.error.toStdString();
        EXPECT_TRUE(result.setAsidePath.startsWith(path + ".damaged-"));
        EXPECT_EQ(readAll(result.setAsidePath), before);
        EXPECT_NE(recordProblemText(result).find(QFileInfo(result.setAsidePath).fileName().toStdString()),
                  std::string::npos);
        QString error;
        // After setting the old file aside, the same object writes to a new record at the original
        // path.
        EXPECT_TRUE(record.add("http://h/s/1", "/m/a.mp3", 5, 1, &error)) << error.toStdString();
        EXPECT_EQ(record.pageOf("/m/a.mp3"), "http://h/s/1");
    }
}

TEST(DownloadRecord, AnEmptyFileIsANewRecord)
{
    test::TempDir dir;
    // Unlike the session store, which calls an empty file Truncated, the record treats an empty
    // file as a new record.
    writeAll(recordPath(dir), QByteArray());
    DownloadRecord record(recordPath(dir));
    EXPECT_EQ(record.open().status, DownloadRecord::OpenStatus::Opened);
}

TEST(DownloadRecord, TwoInstancesShareTheFileAndWaitForEachOther)
{
    test::TempDir dir;
    DownloadRecord first(recordPath(dir));
    DownloadRecord second(recordPath(dir));
    ASSERT_EQ(first.open().status, DownloadRecord::OpenStatus::Opened);
    ASSERT_EQ(second.open().status, DownloadRecord::OpenStatus::Opened);
    QString error;
    // Each instance sees rows the other wrote, without opening the file again.
    ASSERT_TRUE(first.add("http://h/s/1", "/m/1.mp3", 1, 1, &error));
    ASSERT_TRUE(second.add("http://h/s/2", "/m/2.mp3", 2, 2, &error));
    EXPECT_EQ(first.pageOf("/m/2.mp3"), "http://h/s/2");
    EXPECT_EQ(second.pageOf("/m/1.mp3"), "http://h/s/1");

    // Another writer holds the file for a moment: the write waits for it instead of failing.
    std::promise<void> locked;
    std::promise<void> release;
    // The thread takes an exclusive lock, inserts a row, then holds the lock until it is released
    // about 300 ms later.
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
            db.setDatabaseName(recordPath(dir));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
            ASSERT_TRUE(q.exec("INSERT INTO downloads VALUES ('http://h/s/3', '/m/3.mp3', 3, 3)"));
            locked.set_value();
            release.get_future().wait();
            ASSERT_TRUE(q.exec("COMMIT"));
        }
        QSqlDatabase::removeDatabase("other");
    });
    // first.add starts only once the other writer holds the lock, so it has to wait.
    locked.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    // This succeeds only if add waits for the lock for at least about 300 ms instead of failing at
    // once.
    EXPECT_TRUE(first.add("http://h/s/4", "/m/4.mp3", 4, 4, &error)) << error.toStdString();
    releaser.join();
    other.join();
    // Row 3 was committed by the other connection, and row 4 was written after it.
    EXPECT_EQ(second.pageOf("/m/3.mp3"), "http://h/s/3");
    EXPECT_EQ(second.pageOf("/m/4.mp3"), "http://h/s/4");
}

TEST(DownloadRecord, RowsAreDecidedFromTheRecordAndTheSaveFolder)
{
    test::TempDir dir;
    DownloadRecord record(recordPath(dir));
    ASSERT_EQ(record.open().status, DownloadRecord::OpenStatus::Opened);
    // The folder ends with a slash, so the name can be joined to it directly.
    const std::string folder = dir.path().string() + "/";
    const std::string name = a("来电铃声.mp3");
    const std::string soundA = "http://h/sound/a.html", soundB = "http://h/sound/b.html",
                      soundC = "http://h/sound/c.html";
    QString error;
    const auto decide = [&](const std::string& page, const std::string& file, bool skip = false) {
        return decideRow(gatherRowFacts(record, page, folder, file, skip));
    };

    EXPECT_EQ(decide(soundA, name), RowAction::Download);
    touch(folder + name);
    ASSERT_TRUE(record.add(soundA, folder + name, 3, 1, &error));
    // Recorded for this page and present on disk: Duplicate.
    EXPECT_EQ(decide(soundA, name), RowAction::Duplicate);

    // Another sound of the same name is kept beside it.
    EXPECT_EQ(decide(soundB, name), RowAction::DownloadBeside);
    const std::optional<std::string> beside = freeBesideName(record, folder, name);
    // The first free numbered name is " (2)", because the plain name is already taken.
    ASSERT_EQ(beside, a("来电铃声 (2).mp3"));
    touch(folder + *beside);
    ASSERT_TRUE(record.add(soundB, folder + *beside, 3, 2, &error));
    EXPECT_EQ(decide(soundB, name), RowAction::Duplicate);  // its own file is there
    // A name that is recorded but whose file was deleted is not handed out again either.
    ASSERT_TRUE(record.add("http://h/sound/gone.html", folder + a("来电铃声 (3).mp3"), 3, 3, &error));
    // Number 3 is recorded but its file is gone; it is still not offered again, so the next free
    // name is (4).
    EXPECT_EQ(decide(soundC, name), RowAction::DownloadBeside);
    EXPECT_EQ(freeBesideName(record, folder, name), a("来电铃声 (4).mp3"));

    // A file nobody recorded keeps the old rule.
    touch(folder + "other.mp3");
    // With no record for the file, a file on disk with that name is treated as a duplicate.
    EXPECT_EQ(decide(soundC, "other.mp3"), RowAction::Duplicate);

    // However the folder is spelled, a file is the same file.
    const std::string link = dir.file("link");
    std::filesystem::create_directory_symlink(dir.path(), link);
    // A trailing "./", a doubled slash and a symlink to the folder must all decide the same way as
    // the plain folder.
    for (const std::string& spelled : {folder + "./", dir.path().string() + "//", link + "/"}) {
        EXPECT_EQ(decideRow(gatherRowFacts(record, soundB, spelled, name, false)), RowAction::Duplicate) << spelled;
        EXPECT_EQ(decideRow(gatherRowFacts(record, soundC, spelled, name, false)), RowAction::DownloadBeside)
            << spelled;
    }
    ASSERT_TRUE(record.add(soundC, link + "/" + a("来电铃声 (4).mp3"), 3, 4, &error));
    // Written through the link and looked up through the folder, the file is found as the same
    // file.
    EXPECT_EQ(record.pageOf(folder + a("来电铃声 (4).mp3")), soundC);

    // The file was moved away: downloaded again, unless the option says to skip it.
    std::filesystem::rename(ansiToUtf8(folder + name), dir.file("moved.mp3"));
    EXPECT_EQ(decide(soundA, name), RowAction::Download);
    // Only the skip argument turns this missing file into SkipRecorded; without it, the file is
    // downloaded again.
    EXPECT_EQ(decide(soundA, name, true), RowAction::SkipRecorded);

    // A file of the sound in another folder does not make this folder's row a duplicate.
    test::TempDir otherDir;
    const std::string otherFolder = otherDir.path().string() + "/";
    // soundB's file is in the first folder, so in a folder without it the row is a plain Download.
    EXPECT_EQ(decideRow(gatherRowFacts(record, soundB, otherFolder, name, false)), RowAction::Download);
}

TEST(DownloadRecord, ARecordThatCouldNotOpenIsTriedAgainAndSaysWhy)
{
    test::TempDir dir;
    // A regular file where the data folder belongs makes opening fail.
    touch(dir.file("data"), "a file where the data folder belongs");
    DownloadRecord record(recordPath(dir));
    const DownloadRecord::OpenResult failed = record.ensureOpen();
    ASSERT_EQ(failed.status, DownloadRecord::OpenStatus::Failed);
    const std::optional<RecordProblem> problem = recordProblemOf(record, failed);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, RecordProblem::Kind::CannotOpen);
    EXPECT_EQ(problem->path, recordPath(dir));
    // The problem carries the record's path and a reason that is not empty.
    EXPECT_FALSE(problem->reason.isEmpty());
    const std::string said = ansiToUtf8(recordProblemText(*problem));
    EXPECT_NE(said.find("下载记录无法打开"), std::string::npos) << said;
    EXPECT_NE(said.find(recordPath(dir).toStdString()), std::string::npos) << said;

    // The next run tries again, and an open record is left as it is.
    std::filesystem::remove(dir.file("data"));
    // The same object opens once the blocking file is gone; ensureOpen tries again after a
    // failure.
    EXPECT_EQ(record.ensureOpen().status, DownloadRecord::OpenStatus::Opened);
    QString error;
    ASSERT_TRUE(record.add("http://h/s/1", "/m/1.mp3", 1, 1, &error));
    // On a record that is already open, ensureOpen keeps it open with its data, and
    // recordProblemOf reports nothing.
    const DownloadRecord::OpenResult again = record.ensureOpen();
    EXPECT_EQ(again.status, DownloadRecord::OpenStatus::Opened);
    EXPECT_FALSE(recordProblemOf(record, again));
    EXPECT_EQ(record.pageOf("/m/1.mp3"), "http://h/s/1");

    const RecordProblem write = recordWriteProblem(record, "disk I/O error");
    EXPECT_EQ(write, (RecordProblem{RecordProblem::Kind::CannotWrite, recordPath(dir), "disk I/O error"}));
    EXPECT_EQ(ansiToUtf8(recordProblemText(write)),
              "下载记录无法写入：" + recordPath(dir).toStdString() + "（disk I/O error）");
    const RecordProblem aside{RecordProblem::Kind::SetAside, "/d/downloads.sqlite.damaged-1", "malformed"};
    EXPECT_EQ(ansiToUtf8(recordProblemText(aside)),
              "下载记录文件已损坏，已移到 /d/downloads.sqlite.damaged-1（malformed）");
}

TEST(DownloadRecord, OneDecidedNamePerSoundWhateverItsRawName)
{
    test::TempDir dir;
    DownloadRecord record(recordPath(dir));
    ASSERT_EQ(record.open().status, DownloadRecord::OpenStatus::Opened);
    std::filesystem::create_directories(dir.file("LS"));
    const std::string folder = dir.file("LS") + "/";
    QString error;
    // Two sounds named alike save beside each other under the safe name; each then finds its own.
    struct Step {
        const char* page;
        std::string raw;
        RowAction action;
        std::string name;
    } steps[] = {
        {"http://h/sound/1", "Love....mp3", RowAction::Download, "Love___.mp3"},
        {"http://h/sound/2", "Love....mp3", RowAction::DownloadBeside, "Love___ (2).mp3"},
        {"http://h/sound/3", "24/7.mp3", RowAction::Download, "24_7.mp3"},
        {"http://h/sound/4", "24/7.mp3", RowAction::DownloadBeside, "24_7 (2).mp3"},
    };
    for (const Step& s : steps) {
        const NameDecision d = decideFileName(&record, s.page, folder, s.raw, false);
        EXPECT_EQ(d.action, s.action) << s.raw;
        ASSERT_EQ(d.fileName, s.name);
        // The file is created and recorded, as a real download would do, before the next step
        // decides.
        touch(folder + d.fileName);
        ASSERT_TRUE(record.add(s.page, folder + d.fileName, 3, 1, &error));
    }
    for (const Step& s : steps) {
        const NameDecision d = decideFileName(&record, s.page, folder, s.raw, false);
        // On a second pass each page finds its own recorded file under the name decided for it.
        EXPECT_EQ(d.action, RowAction::Duplicate) << s.page;  // a second run loads no page
    }

    // A name that points out of the folder is neither looked for nor saved there.
    touch(dir.file("x.mp3"));
    // "../x.mp3" points outside the folder. x.mp3 really exists one level up, yet the row is
    // Download, not Duplicate.
    EXPECT_EQ(decideFileName(&record, "http://h/sound/5", folder, "../x.mp3", false).action, RowAction::Download);
    EXPECT_EQ(gatherRowFacts(record, "http://h/sound/5", folder, "../x.mp3", false).targetExists, false);
    // No numbered name is offered for a name outside the folder.
    EXPECT_EQ(freeBesideName(record, folder, "../x.mp3"), std::nullopt);

    // Without a record only the disk is asked: a file nobody recorded is a duplicate.
    EXPECT_EQ(decideFileName(nullptr, "http://h/sound/6", folder, "Love....mp3", false).action, RowAction::Duplicate);
    EXPECT_EQ(decideFileName(nullptr, "http://h/sound/6", folder, "new.mp3", false).action, RowAction::Download);
}

int main(int argc, char** argv)
{
    // Qt's SQL drivers need a QCoreApplication to exist before any database is opened.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
