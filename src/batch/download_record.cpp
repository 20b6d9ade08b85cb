/*
 * Keeps an SQLite table of finished downloads (page, path, bytes, time) on a Qt connection named
 * for each object, and answers the naming questions asked before each download. open() checks the
 * file, creates the schema only in a brand-new empty file, and moves a damaged or foreign file
 * aside with its journal files before starting a new one; ensureOpen() reuses a connection that is
 * already open. add, filesOf and pageOf convert system text to UTF-8 for SQL and back, and store
 * each path with its folder resolved, so lookups match however the folder was typed.
 * gatherRowFacts, freeBesideName and decideFileName combine those lookups with checks on disk, and
 * the recordProblem helpers turn open and write outcomes into status text.
 */
#include "download_record.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/safe_file_name.h"
#include "web/codepage.h"

namespace rf {
namespace {

// Must equal the user_version written by the schema statements in open(); a file with any other
// version, apart from a new empty one, is set aside as not ours.
constexpr int kSchemaVersion = 1;
const QString kDriver = QStringLiteral("QSQLITE");

// SQL holds UTF-8 while the rest of the program uses system text, so every value is converted here
// on the way in and back by fromText on the way out.
QString toText(const std::string& ansi)
{
    const std::string utf8 = ansiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string fromText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return utf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// With regularOnly, stat follows links and needs a regular file at the end. Otherwise lstat counts
// any entry, including a dangling link, as present, which is what "name taken" needs.
bool existsOnDisk(const std::string& ansiPath, bool regularOnly)
{
    struct stat st { };
    const std::string path = ansiToUtf8(ansiPath);
    if (regularOnly)
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return ::lstat(path.c_str(), &st) == 0;
}

// SQLite's primary result code from the driver's error, 0 when there is none.
int sqliteCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The mask keeps SQLite's primary code and drops the extended bits: an extended code 267 (256
    // + 11) gives 11, corrupt. A native code that is not a number gives 0, which isDamage reads as
    // no damage.
    return ok ? code & 0xFF : 0;
}

bool isDamage(const QSqlError& error)
{
    constexpr int kCorrupt = 11, kNotADatabase = 26;
    const int code = sqliteCode(error);
    return code == kCorrupt || code == kNotADatabase;
}

// Damaged sends the file aside; Error leaves it where it is and fails the open.
enum class Health { Ok, Damaged, Error };

// A file keeps one spelling in the record however its folder was typed ("a//b/", "./b/",
// a link to the folder): its folder resolved, its own name as it is.
std::string normalFile(const std::string& ansiPath)
{
    // A bare name such as "x.mp3" has no parent, so "." is resolved in its place. weakly_canonical
    // resolves the folder's links and "..", but the file name is appended unresolved, so a link
    // file keeps its own name. On any error, or for a path ending in "/", the input is returned
    // unchanged.
    const std::filesystem::path path(ansiToUtf8(ansiPath));
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(
        path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path(), error);
    if (error || folder.empty() || path.filename().empty())
        return ansiPath;
    return utf8ToAnsi((folder / path.filename()).string());
}

// A decided name is one entry of the save folder; anything else is refused before it is
// joined to the folder.
bool staysInFolder(const std::string& fileName)
{
    return !fileName.empty() && fileName != "." && fileName != ".." && fileName.find('/') == std::string::npos;
}

size_t nameMaxOf(const std::string& ansiFolder)
{
    const std::string folder = ansiToUtf8(ansiFolder);
    // An empty folder asks about the current directory. A result of zero or below (an error, or no
    // limit) falls back to NAME_MAX.
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

}  // namespace

DownloadRecord::DownloadRecord(const QString& databasePath) : m_path(databasePath)
{
    // Qt keys connections by name across the whole process, and addDatabase with a name already in
    // use replaces that connection, so each record gets its own number.
    static QAtomicInteger<quint64> counter;
    m_connection = QStringLiteral("ringfetch-record-%1").arg(counter.fetchAndAddRelaxed(1));
}

DownloadRecord::~DownloadRecord()
{
    closeConnection();
}

bool DownloadRecord::isOpen() const
{
    // database() with open=false does not reopen a closed connection, so this reports the state
    // without side effects.
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

bool DownloadRecord::openConnection(QString* error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connection);
    db.setDatabaseName(m_path);
    // Another instance writing holds the file for milliseconds: wait rather than fail
    // (the driver's default too, said here because two instances rely on it).
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

void DownloadRecord::closeConnection()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle lives in its own block so it is destroyed before removeDatabase. Qt warns
        // about a connection that is still in use when a handle outlives the removal.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

DownloadRecord::OpenResult DownloadRecord::open()
{
    OpenResult result;
    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        result.error = QStringLiteral("the SQLite driver of Qt SQL is not installed");
        return result;
    }
    // Closing first means a repeated open() starts from a fresh connection and never adds a second
    // one under the same name.
    closeConnection();
    // SQLite creates the file but not its folder, so the folder is made first.
    QDir().mkpath(QFileInfo(m_path).absolutePath());

    // Checks the file and gives a new one its table; a file that is no database of ours is
    // Damaged, anything else that goes wrong (busy, no permission) leaves it alone.
    const auto prepare = [this](QString* error) {
        if (!openConnection(error))
            return Health::Error;
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery q(db);
        const auto fail = [&q, error] {
            *error = q.lastError().text();
            return isDamage(q.lastError()) ? Health::Damaged : Health::Error;
        };
        // A healthy file gives a single row "ok"; otherwise the first row is the first problem
        // found. A file that is not SQLite at all fails the exec with code 26 and reads as
        // Damaged.
        if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
            return fail();
        if (q.value(0).toString() != QStringLiteral("ok")) {
            *error = q.value(0).toString();
            return Health::Damaged;
        }
        // The write lock is taken before version and table count are read. If two instances open a
        // new empty file together, the second waits for the busy timeout and then sees version 1
        // instead of creating the table again.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return fail();
        int version = -1;
        int tables = 0;
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return fail();
        version = q.value(0).toInt();
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
            return fail();
        tables = q.value(0).toInt();
        // Only version 0 with no objects at all counts as new. Version 0 with, say, 3 tables is
        // someone else's database: it falls to the else branch and is set aside with "version 0".
        if (version == 0 && tables == 0) {
            for (const char* statement :
                 {"CREATE TABLE downloads (page TEXT NOT NULL, path TEXT NOT NULL,"
                  " bytes INTEGER NOT NULL, time INTEGER NOT NULL)",
                  "CREATE INDEX downloads_page ON downloads (page)", "CREATE INDEX downloads_path ON downloads (path)",
                  "PRAGMA user_version = 1"}) {
                if (!q.exec(QString::fromLatin1(statement))) {
                    // The error is read before ROLLBACK because that exec on the same query would
                    // replace lastError.
                    const Health health = fail();
                    q.exec(QStringLiteral("ROLLBACK"));
                    return health;
                }
            }
        } else if (version != kSchemaVersion) {
            // Rolled back so the lock is released before the connection closes and the file is
            // renamed.
            q.exec(QStringLiteral("ROLLBACK"));
            *error = QStringLiteral("not a record of this program (version %1)").arg(version);
            return Health::Damaged;
        }
        if (!q.exec(QStringLiteral("COMMIT")))
            return fail();
        return Health::Ok;
    };

    const Health health = prepare(&result.error);
    if (health == Health::Ok) {
        result.status = OpenStatus::Opened;
        return result;
    }
    // The connection is closed before the rename, so no handle still holds the file.
    closeConnection();
    if (health == Health::Error) {
        result.status = OpenStatus::Failed;
        return result;
    }
    // Renamed with its journal, never removed: the user may want what it held.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    // A second set-aside within the same second gets "-2", then "-3", and so on up to "-999".
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = m_path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile damaged(m_path);
    if (!damaged.rename(aside)) {
        result.status = OpenStatus::Failed;
        result.error += QStringLiteral("; cannot set it aside: ") + damaged.errorString();
        return result;
    }
    // The journal files move with the file, so a new file at m_path does not find the old file's
    // journal beside it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (QFileInfo::exists(m_path + QLatin1String(suffix)))
            QFile::rename(m_path + QLatin1String(suffix), aside + QLatin1String(suffix));
    }
    QString error;
    // The second prepare runs on a path that is now empty, so it creates the schema. If even that
    // fails, the result is Failed with the new error, and the damaged file stays renamed.
    if (prepare(&error) != Health::Ok) {
        closeConnection();
        result.status = OpenStatus::Failed;
        result.error = error;
        return result;
    }
    result.status = OpenStatus::SetAside;
    result.setAsidePath = aside;
    return result;
}

DownloadRecord::OpenResult DownloadRecord::ensureOpen()
{
    if (isOpen()) {
        OpenResult result;
        result.status = OpenStatus::Opened;
        return result;
    }
    return open();
}

bool DownloadRecord::add(const std::string& page, const std::string& filePath, int64_t bytes, int64_t unixTime,
                         QString* error)
{
    if (!isOpen()) {
        *error = QStringLiteral("the record is not open");
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT INTO downloads (page, path, bytes, time) VALUES (?, ?, ?, ?)"));
    q.addBindValue(toText(page));
    // The path is stored normalized so that pageOf and gatherRowFacts find it under another
    // spelling of the same folder.
    q.addBindValue(toText(normalFile(filePath)));
    q.addBindValue(static_cast<qlonglong>(bytes));
    q.addBindValue(static_cast<qlonglong>(unixTime));
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

std::vector<std::string> DownloadRecord::filesOf(const std::string& page) const
{
    std::vector<std::string> files;
    if (!isOpen())
        return files;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT path FROM downloads WHERE page = ? ORDER BY rowid DESC"));
    q.addBindValue(toText(page));
    // A failed query returns an empty list, the same as a page with no rows.
    if (q.exec()) {
        while (q.next())
            files.push_back(fromText(q.value(0).toString()));
    }
    return files;
}

std::optional<std::string> DownloadRecord::pageOf(const std::string& filePath) const
{
    if (!isOpen())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // When one path was recorded for several pages, the latest row wins.
    q.prepare(QStringLiteral("SELECT page FROM downloads WHERE path = ? ORDER BY rowid DESC LIMIT 1"));
    q.addBindValue(toText(normalFile(filePath)));
    if (q.exec() && q.next())
        return fromText(q.value(0).toString());
    return std::nullopt;
}

// Example: saveFolder "/m/" and fileName "a.mp3" give a target of "/m/a.mp3", and folder becomes
// the resolved "/m/". A recorded "/m/sub/a.mp3" does not count, because another "/" follows the
// prefix, and the folder path alone fails the size check.
RowFacts gatherRowFacts(const DownloadRecord& record, const std::string& page, const std::string& saveFolder,
                        const std::string& fileName, bool skipDownloadedBefore)
{
    RowFacts facts;
    facts.skipDownloadedBefore = skipDownloadedBefore;
    if (!staysInFolder(fileName))
        return facts;
    const std::string target = saveFolder + fileName;
    const std::string normalTarget = normalFile(target);
    // If normalTarget has no "/", rfind gives npos, adding 1 wraps to 0, and folder is empty, so
    // only recorded paths without any "/" can match.
    const std::string folder = normalTarget.substr(0, normalTarget.rfind('/') + 1);
    const std::vector<std::string> files = record.filesOf(page);
    facts.soundRecorded = !files.empty();
    for (const std::string& file : files) {
        const bool inFolder = file.size() > folder.size() && file.starts_with(folder) &&
                              file.find('/', folder.size()) == std::string::npos;
        if (inFolder && existsOnDisk(file, true)) {
            facts.recordedFileOnDisk = true;
            break;
        }
    }
    facts.targetExists = existsOnDisk(target, false);
    if (facts.targetExists) {
        // targetFromThisSound stays unset when no row names the file; decideRow treats that as a
        // duplicate.
        if (const std::optional<std::string> from = record.pageOf(target))
            facts.targetFromThisSound = *from == page;
    }
    return facts;
}

std::optional<std::string> freeBesideName(const DownloadRecord& record, const std::string& saveFolder,
                                          const std::string& fileName)
{
    if (!staysInFolder(fileName))
        return std::nullopt;
    const size_t nameMax = std::min(nameMaxOf(saveFolder), kSafeFileNameMax);
    const std::string name = ansiToUtf8(fileName);
    // Numbers 2 to 9999, the same range as decideFileName, and each candidate must be free both on
    // disk and in the record.
    for (int n = 2; n < 10000; ++n) {
        const std::optional<std::string> numbered = numberedFileName(name, n, nameMax);
        if (!numbered)
            return std::nullopt;
        const std::string candidate = utf8ToAnsi(*numbered);
        const std::string path = saveFolder + candidate;
        if (!existsOnDisk(path, false) && !record.pageOf(path))
            return candidate;
    }
    return std::nullopt;
}

NameDecision decideFileName(const DownloadRecord* record, const std::string& page, const std::string& saveFolder,
                            const std::string& rawFileName, bool skipDownloadedBefore)
{
    NameLookup lookup;
    lookup.nameMax = nameMaxOf(saveFolder);
    // Both lambdas capture by reference and are used only during the call below. Without a record,
    // soundRecorded stays false, so an existing target can only be Download or Duplicate, never
    // DownloadBeside.
    lookup.factsOf = [&](const std::string& fileName) {
        if (record)
            return gatherRowFacts(*record, page, saveFolder, fileName, skipDownloadedBefore);
        RowFacts facts;
        facts.skipDownloadedBefore = skipDownloadedBefore;
        facts.targetExists = existsOnDisk(saveFolder + fileName, false);
        return facts;
    };
    lookup.isFree = [&](const std::string& fileName) {
        const std::string path = saveFolder + fileName;
        return !existsOnDisk(path, false) && !(record && record->pageOf(path));
    };
    return decideFileName(rawFileName, lookup);
}

std::optional<RecordProblem> recordProblemOf(const DownloadRecord& record, const DownloadRecord::OpenResult& result)
{
    switch (result.status) {
    case DownloadRecord::OpenStatus::Opened:
        return std::nullopt;
    case DownloadRecord::OpenStatus::SetAside:
        return RecordProblem{RecordProblem::Kind::SetAside, result.setAsidePath, result.error};
    case DownloadRecord::OpenStatus::Failed:
        break;
    }
    // Failed leaves the switch and reports the database's own path, since no file was moved.
    return RecordProblem{RecordProblem::Kind::CannotOpen, record.databasePath(), result.error};
}

RecordProblem recordWriteProblem(const DownloadRecord& record, const QString& error)
{
    return RecordProblem{RecordProblem::Kind::CannotWrite, record.databasePath(), error};
}

std::string recordProblemText(const RecordProblem& problem)
{
    // This default is the CannotOpen lead text; the other kinds replace it.
    const char* word = "下载记录无法打开，下次开始下载时再试：";
    switch (problem.kind) {
    case RecordProblem::Kind::CannotWrite:
        word = "下载记录无法写入：";
        break;
    case RecordProblem::Kind::SetAside:
        word = "下载记录文件已损坏，已移到 ";
        break;
    case RecordProblem::Kind::CannotOpen:
        break;
    }
    std::string text = utf8ToAnsi(word) + fromText(problem.path);
    // The reason goes in full-width parentheses only when there is one.
    if (!problem.reason.isEmpty())
        text += utf8ToAnsi("（") + fromText(problem.reason) + utf8ToAnsi("）");
    return text;
}

// This short status-line form names only the set-aside file's name rather than its full path.
// Failed gives a fixed phrase, and Opened gives an empty string.
std::string recordProblemText(const DownloadRecord::OpenResult& result)
{
    if (result.status == DownloadRecord::OpenStatus::SetAside) {
        const QByteArray name = QFileInfo(result.setAsidePath).fileName().toUtf8();
        return utf8ToAnsi("下载记录文件已损坏，已移到 ") +
               utf8ToAnsi(std::string_view(name.constData(), static_cast<size_t>(name.size())));
    }
    if (result.status == DownloadRecord::OpenStatus::Failed)
        return utf8ToAnsi("下载记录无法打开，本次不记录");
    return {};
}

}  // namespace rf
