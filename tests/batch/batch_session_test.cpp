/*
 * Tests for BatchSessionStore, which saves a batch download session in an SQLite file in a data
 * folder and guards that folder with a lock file. A store must get Locked from lock() before any
 * write succeeds. A second store on the same folder gets HeldByAnother, and each of its reads and
 * writes fails. The helpers build a sample session, the bytes of a real session file (optionally
 * altered through a separate QSQLITE connection) and another program's database. Tests write those
 * bytes over the store's path and check that load() moves the file aside with a problem kind.
 * Forked child processes check crash durability and lock takeover.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/batch_session.h"
#include "support/temp_dir.h"
#include "web/codepage.h"

using namespace rf;

namespace {

std::string a(const char* utf8)
{
    // Tests write expected text in UTF-8 and convert it, so comparisons use the same code-page
    // bytes the store keeps.
    return utf8ToAnsi(utf8);
}

BatchSession sample()
{
    // The expected value for round trips. Each row is four strings; the third is the status and
    // the fourth the reason, as updateRow sets them.
    BatchSession s;
    s.listAddress = a("http://127.0.0.1:18080/list/来电.html");
    s.page = 3;
    s.append = true;
    // The position may reach the row count. With three rows, setPosition(3) loads fine, but a file
    // edited to position 4 is set aside as garbled.
    s.position = 2;
    s.rows = {
        {a("来电铃声"), "http://127.0.0.1:18080/sound/1.html", a("下载完成"), ""},
        {a("来电铃声"), "http://127.0.0.1:18080/sound/2.html", a("下载失败"), "HTTP 500"},
        // Bytes that are no code-page-936 text still come back as they were.
        {std::string("bad \x81\xff name", 11), "http://127.0.0.1:18080/sound/3.html", a("等待下载"), ""},
    };
    return s;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT here returns from this helper only, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString folderOf(const test::TempDir& dir)
{
    // The folder is not created here. lock() succeeds on it, and it fails when a regular file
    // blocks the path.
    return QString::fromStdString(dir.file("data"));
}

// The bytes of a session file as this program writes it, changed by `sql` (run on the file
// by a plain connection, as another program or a damaged disk would).
QByteArray sessionFileBytes(const char* sql = nullptr)
{
    // The store lives in an inner scope, so its connection is closed and its lock released before
    // the file is altered or read.
    test::TempDir dir;
    {
        BatchSessionStore store(folderOf(dir));
        EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
        QString error;
        EXPECT_TRUE(store.replaceList(sample(), &error)) << error.toStdString();
    }
    // The store's file name inside the data folder; store.filePath() gives the same path.
    const QString path = QDir(folderOf(dir)).filePath("batch-session.sqlite");
    if (sql) {
        {
            // The inner block drops every handle to the "change" connection, because Qt's
            // removeDatabase expects no live QSqlDatabase copies.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "change");
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << sql << " " << q.lastError().text().toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase("change");
    }
    return readAll(path);
}

QByteArray otherProgramsDatabase()
{
    // A valid SQLite file whose only table is unrelated, so load must call it Foreign rather than
    // Garbled.
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.file("other.sqlite"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery(db).exec("CREATE TABLE window (x INTEGER)");
        db.close();
    }
    QSqlDatabase::removeDatabase("other");
    return readAll(path);
}

}  // namespace

TEST(BatchSession, ASavedSessionComesBackAsItWas)
{
    test::TempDir dir;
    BatchSessionStore store(folderOf(dir));
    ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    // Before anything is saved, load reports None, not a problem.
    EXPECT_EQ(store.load().status, BatchSessionStore::LoadStatus::None);
    QString error;
    ASSERT_TRUE(store.replaceList(sample(), &error)) << error.toStdString();
    // The expected session is built by applying to a copy the same changes that are then made
    // through the store.
    BatchSession later = sample();
    later.rows[2].status = a("下载完成");
    later.rows[1].reason = a("HTTP 503，重试 3 次");
    later.position = 3;
    later.run = {RunMode::FailedOnly, 3000};
    ASSERT_TRUE(store.updateRow(2, later.rows[2].status, "", &error)) << error.toStdString();
    ASSERT_TRUE(store.updateRow(1, later.rows[1].status, later.rows[1].reason, &error));
    ASSERT_TRUE(store.setPosition(3, &error));
    ASSERT_TRUE(store.setRun(later.run, &error));
    // Indices run 0..2 for three rows, so row 3 is refused and nothing changes.
    EXPECT_FALSE(store.updateRow(3, a("下载完成"), "", &error));  // no such row
    const std::string partial = dir.file("LS/.a.mp3.abc123xy.part");
    ASSERT_TRUE(store.addPartialFile(partial, &error));
    ASSERT_TRUE(store.addPartialFile(dir.file("LS/.b.mp3.abc123xy.part"), &error));
    // Dropping one of two partial files leaves only the first in what load returns.
    ASSERT_TRUE(store.dropPartialFile(dir.file("LS/.b.mp3.abc123xy.part"), &error));

    BatchSessionStore::LoadResult loaded = store.load();
    EXPECT_EQ(loaded.status, BatchSessionStore::LoadStatus::Loaded);
    EXPECT_EQ(loaded.session, later);
    EXPECT_EQ(loaded.partialFiles, std::vector<std::string>{partial});

    // A new list replaces the rows and the run, and keeps the partial files.
    BatchSession shorter = later;
    // Cutting to one row with position 1 shows that the position may equal the row count.
    shorter.rows.resize(1);
    shorter.position = 1;
    shorter.run = {};
    ASSERT_TRUE(store.replaceList(shorter, &error));
    loaded = store.load();
    EXPECT_EQ(loaded.session, shorter);
    EXPECT_EQ(loaded.partialFiles, std::vector<std::string>{partial});

    ASSERT_TRUE(store.clear(&error));
    // clear() removes the session file but keeps the lock. Listing with QDir::Hidden shows that no
    // other file, dot-files included, is left behind.
    EXPECT_EQ(QDir(folderOf(dir)).entryList(QDir::Files | QDir::Hidden), QStringList{"batch-session.lock"});
    EXPECT_EQ(store.load().status, BatchSessionStore::LoadStatus::None);
    // After clear, the same store accepts a new list without locking again.
    ASSERT_TRUE(store.replaceList(sample(), &error)) << error.toStdString();  // and begins again
    EXPECT_EQ(store.load().session, sample());
}

TEST(BatchSession, ACrashLosesNothingThatWasWritten)
{
    test::TempDir dir;
    constexpr int kChanges = 200;
    // The writer runs in a child process so it can be killed without any destructor or flush
    // running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BatchSessionStore store(folderOf(dir));
        QString error;
        BatchSession s = sample();
        // 200 copies of row 0, so each index 0..199 can be updated.
        s.rows.resize(kChanges, s.rows[0]);
        // The chain stops at the first failure; the child then exits with code 1 instead of being
        // killed.
        bool ok = store.lock() == BatchSessionStore::LockStatus::Locked && store.replaceList(s, &error);
        for (int i = 0; i < kChanges && ok; ++i)
            ok = store.updateRow(i, a("下载失败"), std::to_string(i), &error) && store.setPosition(i, &error);
        // Killed the instant after its last change, with nothing closed or flushed.
        if (ok)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a SIGKILL death counts. An ordinary exit means a write failed, and the checks below
    // would test nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before its crash";

    BatchSessionStore store(folderOf(dir));
    // The parent can lock because the dead child's lock is taken over.
    ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    const BatchSessionStore::LoadResult loaded = store.load();
    ASSERT_EQ(loaded.status, BatchSessionStore::LoadStatus::Loaded);
    ASSERT_EQ(loaded.session.rows.size(), size_t(kChanges));
    for (int i = 0; i < kChanges; ++i) {
        EXPECT_EQ(loaded.session.rows[i].status, a("下载失败"));
        EXPECT_EQ(loaded.session.rows[i].reason, std::to_string(i));
    }
    // The last setPosition call in the child was setPosition(199), which is kChanges - 1.
    EXPECT_EQ(loaded.session.position, kChanges - 1);
}

TEST(BatchSession, DamagedOrUnreadableFilesAreSetAsideWithTheirWord)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        SessionProblem problem;
    } cases[] = {
        {"empty", QByteArray(), SessionProblem::Truncated},
        {"an older session as text", R"({"format": "ringfetch-batch-session", "version": 1})", SessionProblem::Garbled},
        {"binary", QByteArray("\x00\x01\xfe\xff garbage \x89PNG", 18), SessionProblem::Garbled},
        {"cut in half", sessionFileBytes().left(sessionFileBytes().size() / 2), SessionProblem::Garbled},
        {"another program's database", otherProgramsDatabase(), SessionProblem::Foreign},
        {"a newer version", sessionFileBytes("PRAGMA user_version = 3"), SessionProblem::OtherVersion},
        {"position past the end", sessionFileBytes("UPDATE run SET position = 4"), SessionProblem::Garbled},
        {"a row missing", sessionFileBytes("DELETE FROM rows WHERE row = 1"), SessionProblem::Garbled},
        {"a mode of no run", sessionFileBytes("UPDATE run SET mode = 7"), SessionProblem::Garbled},
        {"negative page", sessionFileBytes("UPDATE run SET page = -1"), SessionProblem::Garbled},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder and store, so set-aside files from one case cannot affect
        // another.
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        BatchSessionStore store(folderOf(dir));
        ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
        // The bytes go straight to the store's path while the store holds the lock, as if they had
        // been left by an earlier run.
        writeAll(store.filePath(), c.bytes);

        const BatchSessionStore::LoadResult result = store.load();
        EXPECT_EQ(result.status, BatchSessionStore::LoadStatus::SetAside);
        EXPECT_EQ(result.problem, c.problem);
        // A set-aside load returns an empty session, not part of the damaged one.
        EXPECT_EQ(result.session, BatchSession{});
        EXPECT_FALSE(QFileInfo::exists(store.filePath()));
        EXPECT_TRUE(result.setAsidePath.startsWith(store.filePath() + ".damaged-"));
        EXPECT_EQ(readAll(result.setAsidePath), c.bytes);  // kept, byte for byte
        // The status text names the set-aside file by its file name.
        EXPECT_NE(sessionSetAsideText(result.problem, result.setAsidePath)
                      .find(QFileInfo(result.setAsidePath).fileName().toStdString()),
                  std::string::npos);

        // The next run starts clean and a second damaged file does not replace the first.
        QString error;
        EXPECT_TRUE(store.replaceList(sample(), &error)) << error.toStdString();
        EXPECT_EQ(store.load().status, BatchSessionStore::LoadStatus::Loaded);
        EXPECT_TRUE(store.clear(&error));
        // A second bad file after a good run must go to a new set-aside path; the check that
        // follows shows the first copy is still intact.
        writeAll(store.filePath(), c.bytes);
        const BatchSessionStore::LoadResult again = store.load();
        EXPECT_EQ(again.status, BatchSessionStore::LoadStatus::SetAside);
        EXPECT_NE(again.setAsidePath, result.setAsidePath);
        EXPECT_EQ(readAll(result.setAsidePath), c.bytes);
    }
}

TEST(BatchSession, AnUnreadableFileIsSetAsideNeverWrittenOver)
{
    const QByteArray good = sessionFileBytes();
    for (const bool folderInItsPlace : {true, false}) {
        SCOPED_TRACE(folderInItsPlace ? "a folder in its place" : "no permission to read it");
        // Removing permissions does not stop root, so that variant would not be unreadable.
        if (!folderInItsPlace && ::geteuid() == 0)
            continue;  // the superuser reads it anyway
        test::TempDir dir;
        BatchSessionStore store(folderOf(dir));
        ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
        if (folderInItsPlace) {
            // A directory where the session file belongs: it can be neither read nor simply
            // written over.
            QDir().mkpath(store.filePath());
        } else {
            writeAll(store.filePath(), good);
            QFile::setPermissions(store.filePath(), QFileDevice::Permissions());
        }
        const BatchSessionStore::LoadResult result = store.load();
        EXPECT_EQ(result.status, BatchSessionStore::LoadStatus::SetAside);
        EXPECT_EQ(result.problem, SessionProblem::Unreadable);
        // Permissions are given back on the moved file so that readAll can open it.
        QFile::setPermissions(result.setAsidePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!folderInItsPlace)
            EXPECT_EQ(readAll(result.setAsidePath), good);
        else
            EXPECT_TRUE(QFileInfo(result.setAsidePath).isDir());
        QString error;
        // Once the unreadable file is out of the way, a new list saves and loads normally.
        EXPECT_TRUE(store.replaceList(sample(), &error)) << error.toStdString();
        EXPECT_EQ(store.load().session, sample());
    }
}

TEST(BatchSession, AHugeFileIsSetAsideUnread)
{
    test::TempDir dir;
    BatchSessionStore store(folderOf(dir));
    ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    // The comma expression first constructs a temporary std::ofstream, which creates the file,
    // then yields the path. resize_file then makes it 65 MiB without writing any data.
    std::filesystem::resize_file((std::ofstream(store.filePath().toStdString()), store.filePath().toStdString()),
                                 65 * 1024 * 1024);
    const BatchSessionStore::LoadResult result = store.load();
    EXPECT_EQ(result.status, BatchSessionStore::LoadStatus::SetAside);
    EXPECT_EQ(result.problem, SessionProblem::TooLarge);
    // The full size is still there, so the file was moved aside, not read or cut.
    EXPECT_EQ(QFileInfo(result.setAsidePath).size(), 65 * 1024 * 1024);
}

TEST(BatchSession, AContinuedRunStartsAtTheFirstRowNotFinished)
{
    // Builds a session with one row per status, filling the other fields with fixed text.
    const auto withStatuses = [](std::initializer_list<const char*> statuses) {
        BatchSession s;
        for (const char* status : statuses)
            s.rows.push_back({"n", "http://h/s", a(status), ""});
        return s;
    };
    // The first two statuses count as finished and the third does not, so the result is 2.
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载完成", "文件重复", "等待下载", "等待下载"})), 2);
    // A row still marked as downloading when the program stopped counts as not finished.
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载完成", "正在下载", "等待下载"})), 1);  // in flight at the crash
    // A failed row counts as finished, but a row waiting to retry does not.
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载失败", "等待重试"})), 1);
    // With every row finished, or with no rows at all, there is nothing to continue, so the result
    // is nullopt.
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载完成", "下载失败", "文件重复"})), std::nullopt);
    EXPECT_EQ(firstRowNotDone(withStatuses({})), std::nullopt);
}

TEST(BatchSession, WordsForTheStatusLine)
{
    // The text ends with the file name alone. "/x/batch-session.json.damaged-1" is shown as
    // "batch-session.json.damaged-1".
    EXPECT_EQ(ansiToUtf8(sessionSetAsideText(SessionProblem::Truncated, "/x/batch-session.json.damaged-1")),
              "上次的下载列表文件不完整，已移到 batch-session.json.damaged-1");
    EXPECT_EQ(ansiToUtf8(sessionSetAsideText(SessionProblem::OtherVersion, "/x/s.damaged-2")),
              "上次的下载列表文件来自其他版本，已移到 s.damaged-2");
    EXPECT_EQ(ansiToUtf8(sessionSetAsideText(SessionProblem::Unreadable, "/x/s.damaged-3")),
              "上次的下载列表文件无法读取，已移到 s.damaged-3");
}

TEST(BatchSession, ASecondStoreOnTheFolderTouchesNothing)
{
    test::TempDir dir;
    // Held through a pointer so the first store can be destroyed partway through the test.
    auto first = std::make_unique<BatchSessionStore>(folderOf(dir));
    ASSERT_EQ(first->lock(), BatchSessionStore::LockStatus::Locked);
    QString error;
    ASSERT_TRUE(first->replaceList(sample(), &error));
    const QByteArray before = readAll(first->filePath());
    // However old the lock file, a live holder keeps it.
    const std::string lockPath = first->lockPath().toStdString();
    // The lock file's times are set back one hour. Age alone must not let a second store take it
    // while its holder lives.
    const timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(lockPath.c_str(), old), 0);

    BatchSessionStore second(folderOf(dir));
    EXPECT_EQ(second.lock(), BatchSessionStore::LockStatus::HeldByAnother);
    // Each call refuses without touching the file; the check after these calls compares its bytes
    // with the earlier copy.
    EXPECT_FALSE(second.replaceList(BatchSession{}, &error));
    EXPECT_FALSE(second.updateRow(0, a("下载失败"), "", &error));
    EXPECT_FALSE(second.addPartialFile("/x/.a.mp3.abc123xy.part", &error));
    EXPECT_EQ(second.load().status, BatchSessionStore::LoadStatus::Failed);
    EXPECT_FALSE(second.clear(&error));
    EXPECT_EQ(readAll(first->filePath()), before);

    // Destroying the first store releases the lock, and calling lock() again on the second store
    // then succeeds.
    first.reset();
    EXPECT_EQ(second.lock(), BatchSessionStore::LockStatus::Locked);
    EXPECT_EQ(second.load().session, sample());
}

TEST(BatchSession, AFolderThatCannotBeMadeIsAFailureNotAnotherInstance)
{
    test::TempDir dir;
    // A regular file named "file" means "file/data" can never be made a folder. That is reported
    // as Failed, not as HeldByAnother.
    std::ofstream(dir.file("file")) << "x";
    BatchSessionStore store(QString::fromStdString(dir.file("file/data")));
    EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::Failed);
    QString error;
    EXPECT_FALSE(store.replaceList(sample(), &error));
}

TEST(BatchSession, ALockOfAnotherLiveProcessHoldsAndOneOfAKilledProcessIsTakenOver)
{
    test::TempDir dir;
    int ready[2];
    // The pipe lets the parent wait until the child actually holds the lock.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BatchSessionStore store(folderOf(dir));
        const char ok = store.lock() == BatchSessionStore::LockStatus::Locked ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        // The child keeps its lock until it is killed.
        for (;;)
            ::pause();
    }
    char ok = 0;
    // Blocks until the child has reported its lock() result.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    BatchSessionStore store(folderOf(dir));
    EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::HeldByAnother);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The same store that was refused before now takes the lock over.
    EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    QString error;
    EXPECT_TRUE(store.replaceList(sample(), &error)) << error.toStdString();
}

int main(int argc, char** argv)
{
    // Qt's SQL drivers need a QCoreApplication to exist before any database is opened.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
