#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    return utf8ToAnsi(utf8);
}

BatchSession sample()
{
    BatchSession s;
    s.listAddress = a("http://127.0.0.1:18080/list/来电.html");
    s.page = 3;
    s.append = true;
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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString folderOf(const test::TempDir& dir)
{
    return QString::fromStdString(dir.file("data"));
}

QByteArray replaced(QByteArray bytes, const char* from, const char* to)
{
    EXPECT_TRUE(bytes.contains(from)) << from;
    return bytes.replace(from, to);
}

// The sample with one field of its top level changed (or removed, for an undefined value).
QByteArray withField(const char* key, const QJsonValue& value)
{
    QJsonObject root = QJsonDocument::fromJson(sessionToBytes(sample())).object();
    if (value.isUndefined())
        root.remove(key);
    else
        root.insert(key, value);
    return QJsonDocument(root).toJson();
}

}  // namespace

TEST(BatchSession, ASavedSessionComesBackAsItWas)
{
    test::TempDir dir;
    BatchSessionStore store(folderOf(dir));
    ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    EXPECT_EQ(store.load().status, BatchSessionStore::LoadStatus::None);
    QString error;
    ASSERT_TRUE(store.save(sample(), &error)) << error.toStdString();
    BatchSession later = sample();
    later.rows[2].status = a("下载完成");
    later.position = 3;
    ASSERT_TRUE(store.save(later, &error)) << error.toStdString();

    const BatchSessionStore::LoadResult loaded = store.load();
    EXPECT_EQ(loaded.status, BatchSessionStore::LoadStatus::Loaded);
    EXPECT_EQ(loaded.session, later);
    // Written in place by a rename: nothing but the session and its lock in the folder.
    EXPECT_EQ(QDir(folderOf(dir)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"batch-session.json", "batch-session.lock"}));
    // The readable part reads as text a person can check.
    EXPECT_TRUE(readAll(store.filePath()).contains("来电铃声"));

    ASSERT_TRUE(store.clear(&error));
    EXPECT_FALSE(QFileInfo::exists(store.filePath()));
    EXPECT_EQ(store.load().status, BatchSessionStore::LoadStatus::None);
}

TEST(BatchSession, DamagedFilesAreSetAsideWithTheirWord)
{
    const QByteArray good = sessionToBytes(sample());
    struct Case {
        const char* what;
        QByteArray bytes;
        SessionProblem problem;
    } cases[] = {
        {"empty", QByteArray(), SessionProblem::Truncated},
        {"cut in half", good.left(good.size() / 2), SessionProblem::Truncated},
        {"cut inside a string", good.left(good.indexOf("sound/2") + 3), SessionProblem::Truncated},
        {"one brace", "{", SessionProblem::Truncated},
        {"binary", QByteArray("\x00\x01\xfe\xff garbage \x89PNG", 18), SessionProblem::Garbled},
        {"junk after the end", good + "}}junk", SessionProblem::Garbled},
        {"an array", "[1, 2, 3]", SessionProblem::Foreign},
        {"another program's", R"({"window": {"x": 10}})", SessionProblem::Foreign},
        {"a newer version", replaced(good, "\"version\": 1", "\"version\": 2"), SessionProblem::OtherVersion},
        {"a version as text", replaced(good, "\"version\": 1", "\"version\": \"1\""), SessionProblem::OtherVersion},
        {"no version", withField("version", QJsonValue::Undefined), SessionProblem::OtherVersion},
        {"rows not a list", withField("rows", QJsonObject{{"x", 1}}), SessionProblem::Garbled},
        {"no rows", withField("rows", QJsonValue::Undefined), SessionProblem::Garbled},
        {"append as text", withField("append", "yes"), SessionProblem::Garbled},
        {"a row not an object", withField("rows", QJsonArray{1}), SessionProblem::Garbled},
        {"position past the end", replaced(good, "\"position\": 2", "\"position\": 4"), SessionProblem::Garbled},
        {"negative page", replaced(good, "\"page\": 3", "\"page\": -1"), SessionProblem::Garbled},
        {"fractional page", replaced(good, "\"page\": 3", "\"page\": 2.5"), SessionProblem::Garbled},
        {"a number for a name", replaced(good, "\"name\": \"来电铃声\"", "\"name\": 7"), SessionProblem::Garbled},
        {"no status", replaced(good, "\"status\"", "\"state\""), SessionProblem::Garbled},
        {"broken bytes", replaced(good, "\"bytes\": \"", "\"bytes\": \"!!"), SessionProblem::Garbled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        BatchSessionStore store(folderOf(dir));
        ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
        writeAll(store.filePath(), c.bytes);

        const BatchSessionStore::LoadResult result = store.load();
        EXPECT_EQ(result.status, BatchSessionStore::LoadStatus::SetAside);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(result.session, BatchSession{});
        EXPECT_FALSE(QFileInfo::exists(store.filePath()));
        EXPECT_TRUE(result.setAsidePath.startsWith(store.filePath() + ".damaged-"));
        EXPECT_EQ(readAll(result.setAsidePath), c.bytes);  // kept, byte for byte
        EXPECT_NE(sessionSetAsideText(result.problem, result.setAsidePath)
                      .find(QFileInfo(result.setAsidePath).fileName().toStdString()),
                  std::string::npos);

        // The next run starts clean and a second damaged file does not replace the first.
        QString error;
        EXPECT_TRUE(store.save(sample(), &error)) << error.toStdString();
        EXPECT_EQ(store.load().status, BatchSessionStore::LoadStatus::Loaded);
        writeAll(store.filePath(), c.bytes);
        const BatchSessionStore::LoadResult again = store.load();
        EXPECT_EQ(again.status, BatchSessionStore::LoadStatus::SetAside);
        EXPECT_NE(again.setAsidePath, result.setAsidePath);
        EXPECT_EQ(readAll(result.setAsidePath), c.bytes);
    }
}

TEST(BatchSession, AHugeFileIsSetAsideUnread)
{
    test::TempDir dir;
    BatchSessionStore store(folderOf(dir));
    ASSERT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    std::filesystem::resize_file((std::ofstream(store.filePath().toStdString()), store.filePath().toStdString()),
                                 65 * 1024 * 1024);
    const BatchSessionStore::LoadResult result = store.load();
    EXPECT_EQ(result.status, BatchSessionStore::LoadStatus::SetAside);
    EXPECT_EQ(result.problem, SessionProblem::TooLarge);
    EXPECT_EQ(QFileInfo(result.setAsidePath).size(), 65 * 1024 * 1024);
}

TEST(BatchSession, AContinuedRunStartsAtTheFirstRowNotFinished)
{
    const auto withStatuses = [](std::initializer_list<const char*> statuses) {
        BatchSession s;
        for (const char* status : statuses)
            s.rows.push_back({"n", "http://h/s", a(status), ""});
        return s;
    };
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载完成", "文件重复", "等待下载", "等待下载"})), 2);
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载完成", "正在下载", "等待下载"})), 1);  // in flight at the crash
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载失败", "等待重试"})), 1);
    EXPECT_EQ(firstRowNotDone(withStatuses({"下载完成", "下载失败", "文件重复"})), std::nullopt);
    EXPECT_EQ(firstRowNotDone(withStatuses({})), std::nullopt);
}

TEST(BatchSession, WordsForTheStatusLine)
{
    EXPECT_EQ(ansiToUtf8(sessionSetAsideText(SessionProblem::Truncated, "/x/batch-session.json.damaged-1")),
              "上次的下载列表文件不完整，已移到 batch-session.json.damaged-1");
    EXPECT_EQ(ansiToUtf8(sessionSetAsideText(SessionProblem::OtherVersion, "/x/s.damaged-2")),
              "上次的下载列表文件来自其他版本，已移到 s.damaged-2");
}

TEST(BatchSession, ASecondStoreOnTheFolderTouchesNothing)
{
    test::TempDir dir;
    auto first = std::make_unique<BatchSessionStore>(folderOf(dir));
    ASSERT_EQ(first->lock(), BatchSessionStore::LockStatus::Locked);
    QString error;
    ASSERT_TRUE(first->save(sample(), &error));
    const QByteArray before = readAll(first->filePath());
    // However old the lock file, a live holder keeps it.
    const std::string lockPath = first->lockPath().toStdString();
    const timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(lockPath.c_str(), old), 0);

    BatchSessionStore second(folderOf(dir));
    EXPECT_EQ(second.lock(), BatchSessionStore::LockStatus::HeldByAnother);
    EXPECT_FALSE(second.save(BatchSession{}, &error));
    EXPECT_EQ(second.load().status, BatchSessionStore::LoadStatus::Failed);
    EXPECT_FALSE(second.clear(&error));
    EXPECT_EQ(readAll(first->filePath()), before);

    first.reset();
    EXPECT_EQ(second.lock(), BatchSessionStore::LockStatus::Locked);
    EXPECT_EQ(second.load().session, sample());
}

TEST(BatchSession, AFolderThatCannotBeMadeIsAFailureNotAnotherInstance)
{
    test::TempDir dir;
    std::ofstream(dir.file("file")) << "x";
    BatchSessionStore store(QString::fromStdString(dir.file("file/data")));
    EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::Failed);
    QString error;
    EXPECT_FALSE(store.save(sample(), &error));
}

TEST(BatchSession, ALockOfAnotherLiveProcessHoldsAndOneOfAKilledProcessIsTakenOver)
{
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BatchSessionStore store(folderOf(dir));
        const char ok = store.lock() == BatchSessionStore::LockStatus::Locked ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    BatchSessionStore store(folderOf(dir));
    EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::HeldByAnother);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(store.lock(), BatchSessionStore::LockStatus::Locked);
    QString error;
    EXPECT_TRUE(store.save(sample(), &error)) << error.toStdString();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
