/*
 * Keeps a batch run's list, position and run facts in an SQLite file inside one folder, guarded by
 * a lock file in the same folder. lock() must succeed first: load(), clear() and every change
 * check it, and each change goes through ready(), which opens the connection and either accepts a
 * file stamped with this program's id and version or gives an empty file its tables. load() checks
 * the file on disk, then reads and validates it; any problem sends it to setAside(), which renames
 * the file with its side files. A file that cannot be renamed sets m_keepOff, after which no
 * change or clear touches it for the rest of the process.
 */
#include "batch_session.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <limits>

#include "web/codepage.h"

namespace rf {
namespace {

// The driver is checked for before each new connection and names the connection's type.
const QString kDriver = QStringLiteral("QSQLITE");
// "RFbs": marks the file as ours, so another program's database is never read as a session.
constexpr int kApplicationId = 0x52466273;
// Written as user_version by ready; load reports OtherVersion for any other value.
constexpr int kVersion = 2;
// Far beyond any list a person pages through; a bigger file is not one of ours.
constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
// The files SQLite may keep beside the database; setAside moves them under the new name so a log
// stays paired with its file.
const char* const kSuffixes[] = {"-wal", "-shm", "-journal"};

// System text is kept as the bytes it is, so no name is changed by a save and a load.
QByteArray blob(const std::string& text)
{
    // The size is passed explicitly, so a zero byte inside the text is kept rather than ending it.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string text(const QVariant& value)
{
    // The BLOB comes back as a byte array whose size, not a terminator, gives the string's length.
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// SQLite's primary result code from the driver's error, 0 when there is none.
int sqliteCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The native code may be an extended one: 267 (11 plus 256) masks to 11, the primary corrupt
    // code; an empty or non-numeric code gives 0.
    return ok ? code & 0xFF : 0;
}

SessionProblem problemOf(const QSqlError& error)
{
    // Only these two codes mean the content itself is broken; a busy, I/O or permission failure
    // counts as Unreadable. Either way load sets the file aside.
    constexpr int kCorrupt = 11, kNotADatabase = 26;
    const int code = sqliteCode(error);
    return code == kCorrupt || code == kNotADatabase ? SessionProblem::Garbled : SessionProblem::Unreadable;
}

// Shared by ready, load and clear, which all refuse to work without the lock.
const QString kNotLocked = QStringLiteral("the session is not locked by this instance");

}  // namespace

// Scans rows in order and returns the first whose status is none of the three finished texts; an
// empty list gives nothing.
std::optional<int32_t> firstRowNotDone(const BatchSession& session)
{
    // Statuses are stored as system-text bytes, so the UTF-8 literals are converted once, on the
    // first call, and compared byte for byte.
    static const std::string finished[] = {utf8ToAnsi("下载完成"), utf8ToAnsi("文件重复"), utf8ToAnsi("下载失败")};
    for (size_t i = 0; i < session.rows.size(); ++i) {
        const std::string& status = session.rows[i].status;
        if (std::find(std::begin(finished), std::end(finished), status) == std::end(finished))
            return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

// Each store gets its own connection name from the shared counter, so two stores in one process
// never share one QSqlDatabase connection.
BatchSessionStore::BatchSessionStore(const QString& folder) : m_folder(folder)
{
    static QAtomicInteger<quint64> counter;
    m_connection = QStringLiteral("ringfetch-session-%1").arg(counter.fetchAndAddRelaxed(1));
}

BatchSessionStore::~BatchSessionStore()
{
    // The lock is released afterwards, when m_lock is destroyed with the store.
    closeDatabase();
}

QString BatchSessionStore::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("batch-session.sqlite"));
}

QString BatchSessionStore::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("batch-session.lock"));
}

BatchSessionStore::LockStatus BatchSessionStore::lock()
{
    // Taking the lock again is a no-op.
    if (isLocked())
        return LockStatus::Locked;
    // A folder that cannot be made shows up as tryLock failing and is reported as Failed.
    QDir().mkpath(m_folder);
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Never stale by age: a run of hours keeps its lock; a dead holder's lock is still taken.
    lock->setStaleLockTime(0);
    // A timeout of 0 never waits; only LockFailedError means a live holder, and any other error is
    // Failed.
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError ? LockStatus::HeldByAnother : LockStatus::Failed;
    // Kept only on success, so isLocked stays false after a failed attempt.
    m_lock = std::move(lock);
    return LockStatus::Locked;
}

bool BatchSessionStore::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

bool BatchSessionStore::openDatabase(QString* error)
{
    // While the named connection is open it is reused, so ready and load may call this again.
    if (QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen())
        return true;
    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        *error = QStringLiteral("the SQLite driver of Qt SQL is not installed");
        return false;
    }
    QDir().mkpath(m_folder);
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connection);
    db.setDatabaseName(filePath());
    if (!db.open()) {
        *error = db.lastError().text();
        // Removes the unopened connection, so the next attempt adds it afresh under the same name.
        closeDatabase();
        return false;
    }
    // With the write-ahead log (see ready), a commit is an append that is in the file once the
    // call returns: a crash of the program loses nothing. Only a power cut may lose the last
    // changes, never the file; a sync per status change would cost the window milliseconds.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    return true;
}

void BatchSessionStore::closeDatabase()
{
    // Cleared first, so a reopened file is checked again by ready before any write.
    m_ready = false;
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // This handle must be gone before removeDatabase, which Qt requires of every copy of the
        // connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// The lock held, the file ours (a new one given its tables) and open for writing.
bool BatchSessionStore::ready(QString* error)
{
    // The checks run in order: lock, kept-off file, then a file already checked on this
    // connection.
    if (!isLocked()) {
        *error = kNotLocked;
        return false;
    }
    if (m_keepOff) {
        *error = QStringLiteral("a session file that could not be read or set aside is kept as it is: ") + filePath();
        return false;
    }
    if (m_ready && QSqlDatabase::contains(m_connection))
        return true;
    if (!openDatabase(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    const auto fail = [&] {
        *error = q.lastError().text();
        return false;
    };
    // A file made by this program carries both stamps; a fresh SQLite file reads 0 for each.
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
        return fail();
    const int id = q.value(0).toInt();
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return fail();
    const int version = q.value(0).toInt();
    if (id == kApplicationId && version == kVersion)
        return m_ready = true;
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
        return fail();
    // Only a truly empty database is given tables; any other file is refused here and left
    // untouched, to be set aside by load.
    if (id != 0 || version != 0 || q.value(0).toInt() != 0) {
        *error = QStringLiteral("not a session of this version of the program: ") + filePath();
        return false;
    }
    // Kept in the file, so every later opening writes through the log too.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail();
    // The CHECK keeps run to a single row, and rows are keyed by their index in the list.
    for (const char* statement :
         {"CREATE TABLE run (id INTEGER PRIMARY KEY CHECK (id = 1), list_address BLOB NOT NULL,"
          " page INTEGER NOT NULL, append INTEGER NOT NULL, position INTEGER NOT NULL,"
          " mode INTEGER NOT NULL, interval_ms INTEGER NOT NULL)",
          "CREATE TABLE rows (row INTEGER PRIMARY KEY, name BLOB NOT NULL, address BLOB NOT NULL,"
          " status BLOB NOT NULL, reason BLOB NOT NULL)",
          "CREATE TABLE partial_files (path BLOB PRIMARY KEY)", "PRAGMA application_id = 1380344435",
          "PRAGMA user_version = 2"}) {
        if (!q.exec(QString::fromLatin1(statement))) {
            *error = q.lastError().text();
            // Rolling back leaves the file empty, so the next ready starts the schema over.
            q.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    static_assert(kApplicationId == 1380344435 && kVersion == 2, "the statements above say the same");
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail();
    return m_ready = true;
}

// Everything runs in one transaction: all rows deleted, each inserted with its index, the run row
// written. A failure or crash leaves the previous list whole.
bool BatchSessionStore::replaceList(const BatchSession& session, QString* error)
{
    if (!ready(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    const auto fail = [&] {
        *error = q.lastError().text();
        db.rollback();
        return false;
    };
    if (!q.exec(QStringLiteral("DELETE FROM rows")))
        return fail();
    q.prepare(QStringLiteral("INSERT INTO rows (row, name, address, status, reason) VALUES (?, ?, ?, ?, ?)"));
    for (size_t i = 0; i < session.rows.size(); ++i) {
        const SessionRow& row = session.rows[i];
        // The index is the key that load expects to run 0, 1, 2 without a gap.
        q.bindValue(0, static_cast<qlonglong>(i));
        q.bindValue(1, blob(row.name));
        q.bindValue(2, blob(row.address));
        q.bindValue(3, blob(row.status));
        q.bindValue(4, blob(row.reason));
        if (!q.exec())
            return fail();
    }
    // With id fixed at 1, the first call creates the run row and later calls overwrite it.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO run (id, list_address, page, append, position, mode, interval_ms)"
                             " VALUES (1, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(blob(session.listAddress));
    q.addBindValue(session.page);
    q.addBindValue(session.append ? 1 : 0);
    q.addBindValue(session.position);
    q.addBindValue(static_cast<int>(session.run.mode));
    q.addBindValue(session.run.intervalMs);
    if (!q.exec())
        return fail();
    if (!db.commit()) {
        *error = db.lastError().text();
        // The rollback ends the transaction, so the connection is not left inside it.
        db.rollback();
        return false;
    }
    return true;
}

// One statement commits on its own; it touches only the indexed row, whatever the list's length.
bool BatchSessionStore::updateRow(int32_t index, const std::string& status, const std::string& reason, QString* error)
{
    if (!ready(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("UPDATE rows SET status = ?, reason = ? WHERE row = ?"));
    q.addBindValue(blob(status));
    q.addBindValue(blob(reason));
    q.addBindValue(index);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // An index outside the list matches nothing: index 5 of a five-row list affects 0 rows and is
    // refused.
    if (q.numRowsAffected() != 1) {
        *error = QStringLiteral("no row %1 in the session").arg(index);
        return false;
    }
    return true;
}

bool BatchSessionStore::setPosition(int32_t position, QString* error)
{
    if (!ready(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("UPDATE run SET position = ? WHERE id = 1"));
    q.addBindValue(position);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    // The run row exists only after replaceList, so before it this reports that there is no list.
    if (q.numRowsAffected() != 1) {
        *error = QStringLiteral("no list in the session");
        return false;
    }
    return true;
}

bool BatchSessionStore::setRun(const RunFacts& run, QString* error)
{
    if (!ready(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("UPDATE run SET mode = ?, interval_ms = ? WHERE id = 1"));
    q.addBindValue(static_cast<int>(run.mode));
    q.addBindValue(run.intervalMs);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    if (q.numRowsAffected() != 1) {
        *error = QStringLiteral("no list in the session");
        return false;
    }
    return true;
}

bool BatchSessionStore::addPartialFile(const std::string& path, QString* error)
{
    if (!ready(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // The path is the primary key; adding a path already listed is not an error.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO partial_files (path) VALUES (?)"));
    q.addBindValue(blob(path));
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

bool BatchSessionStore::dropPartialFile(const std::string& path, QString* error)
{
    if (!ready(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Dropping a path that is not listed still succeeds.
    q.prepare(QStringLiteral("DELETE FROM partial_files WHERE path = ?"));
    q.addBindValue(blob(path));
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

BatchSessionStore::LoadResult BatchSessionStore::load()
{
    LoadResult result;
    if (!isLocked()) {
        result.status = LoadStatus::Failed;
        result.error = kNotLocked;
        return result;
    }
    const QFileInfo info(filePath());
    // A missing file means no session; a dangling link counts as present, fails the isFile check
    // below and is set aside.
    if (!info.exists() && !info.isSymLink())
        return result;
    // An empty main file with a log beside it may still hold committed pages in the log, so it is
    // not taken as truncated.
    const bool hasLog = QFileInfo::exists(filePath() + QLatin1String("-wal"));
    QFile probe(filePath());
    if (info.size() > kMaxBytes) {
        result.problem = SessionProblem::TooLarge;
    } else if (!info.isFile() || !probe.open(QIODevice::ReadWrite)) {
        // Permissions, a folder in its place, an I/O error: what cannot be read is not
        // written over either.
        result.problem = SessionProblem::Unreadable;
        result.error = info.isFile() ? probe.errorString() : QStringLiteral("not a file");
    } else if (info.size() == 0 && !hasLog) {
        result.problem = SessionProblem::Truncated;
    }
    // Closed before SQLite opens the same file.
    probe.close();
    if (result.problem != SessionProblem::None) {
        setAside(&result);
        return result;
    }

    BatchSession& session = result.session;
    QString error;
    // Fills result.session as it goes; any problem returned discards what was read.
    const auto read = [&]() -> SessionProblem {
        if (!openDatabase(&error))
            return SessionProblem::Unreadable;
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        const auto failed = [&] {
            error = q.lastError().text();
            return problemOf(q.lastError());
        };
        if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
            return failed();
        // A sound file gives the single row "ok"; otherwise the first message found becomes the
        // error.
        if (q.value(0).toString() != QStringLiteral("ok")) {
            error = q.value(0).toString();
            return SessionProblem::Garbled;
        }
        if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
            return failed();
        if (q.value(0).toInt() != kApplicationId)
            return SessionProblem::Foreign;
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return failed();
        if (q.value(0).toInt() != kVersion)
            return SessionProblem::OtherVersion;
        if (!q.exec(QStringLiteral("SELECT list_address, page, append, position, mode, interval_ms FROM run")))
            return failed();
        // ready made the tables, but replaceList never wrote a list.
        if (!q.next())
            return SessionProblem::None;  // tables made, no list saved yet
        session.listAddress = text(q.value(0));
        const qlonglong page = q.value(1).toLongLong(), append = q.value(2).toLongLong(),
                        position = q.value(3).toLongLong(), mode = q.value(4).toLongLong(),
                        interval = q.value(5).toLongLong();
        // Out-of-range stored values mean damage: a mode of 2 or an interval of 2147483648 is
        // Garbled.
        if (page < 0 || page > std::numeric_limits<int32_t>::max() || (append != 0 && append != 1) || mode < 0 ||
            mode > 1 || interval < 0 || interval > std::numeric_limits<int32_t>::max())
            return SessionProblem::Garbled;
        session.page = static_cast<int32_t>(page);
        session.append = append == 1;
        session.run = {static_cast<RunMode>(mode), static_cast<int32_t>(interval)};
        if (!q.exec(QStringLiteral("SELECT row, name, address, status, reason FROM rows ORDER BY row")))
            return failed();
        while (q.next()) {
            // Rows arrive sorted by key and each key must equal its index: keys 0, 1, 3 fail at
            // the third, since 3 is not 2.
            if (q.value(0).toLongLong() != static_cast<qlonglong>(session.rows.size()))
                return SessionProblem::Garbled;  // a row missing: the list is not whole
            session.rows.push_back({text(q.value(1)), text(q.value(2)), text(q.value(3)), text(q.value(4))});
        }
        // next() also returns false on an error, so the error is checked to tell that from the end
        // of the rows.
        if (q.lastError().isValid())
            return failed();
        // Checked once the rows are counted: position may equal the row count, a run past its last
        // row.
        if (position < 0 || position > static_cast<qlonglong>(session.rows.size()))
            return SessionProblem::Garbled;
        session.position = static_cast<int32_t>(position);
        if (!q.exec(QStringLiteral("SELECT path FROM partial_files ORDER BY path")))
            return failed();
        while (q.next())
            result.partialFiles.push_back(text(q.value(0)));
        result.status = LoadStatus::Loaded;
        return SessionProblem::None;
    };
    result.problem = read();
    if (result.problem == SessionProblem::None) {
        // No run row was found: the result stays "no session".
        if (result.status != LoadStatus::Loaded)
            result.session = {};
        return result;
    }
    // Everything read is dropped; only the problem and its error go to setAside.
    result.error = error;
    result.session = {};
    result.partialFiles.clear();
    result.status = LoadStatus::None;
    setAside(&result);
    return result;
}

// Kept for whoever wants to look at it: renamed with its log, never removed, never written
// over. A file that cannot be renamed is kept off for the rest of the process.
bool BatchSessionStore::setAside(LoadResult* result)
{
    // The connection is closed so it no longer holds the file while the file is renamed.
    closeDatabase();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = filePath() + QStringLiteral(".damaged-") + stamp;
    // On a name clash the suffix counts up from -2, stopping at -999: the second damaged file in
    // one second gets ...damaged-<stamp>-2.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = filePath() + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // QFile::rename copies what it cannot rename; a plain rename moves a folder too.
    if (!QDir().rename(filePath(), aside)) {
        // From here on ready and clear refuse, so the kept file is never written over or removed.
        m_keepOff = true;
        result->status = LoadStatus::Failed;
        result->error = QStringLiteral("cannot set the session file aside: ") + filePath() +
                        (result->error.isEmpty() ? QString() : QStringLiteral(" (") + result->error + QLatin1Char(')'));
        result->session = {};
        return false;
    }
    // Each side file present follows under the new name plus its suffix.
    for (const char* suffix : kSuffixes) {
        if (QFileInfo::exists(filePath() + QLatin1String(suffix)))
            QDir().rename(filePath() + QLatin1String(suffix), aside + QLatin1String(suffix));
    }
    result->status = LoadStatus::SetAside;
    result->session = {};
    result->setAsidePath = aside;
    return true;
}

// Needs the lock, like every change, and refuses while a kept-off file remains.
bool BatchSessionStore::clear(QString* error)
{
    if (!isLocked()) {
        *error = kNotLocked;
        return false;
    }
    if (m_keepOff) {
        *error = QStringLiteral("a session file that could not be read or set aside is kept as it is: ") + filePath();
        return false;
    }
    // Closed first, so no open connection holds the files being removed; the next ready then makes
    // a new, empty session file.
    closeDatabase();
    for (const QString& path : {filePath(), filePath() + QStringLiteral("-wal"), filePath() + QStringLiteral("-shm"),
                                filePath() + QStringLiteral("-journal")}) {
        QFile file(path);
        // A file already missing is fine; the first one that cannot be removed stops the loop with
        // its error.
        if (file.exists() && !file.remove()) {
            *error = file.errorString();
            return false;
        }
    }
    return true;
}

std::string sessionSetAsideText(SessionProblem problem, const QString& setAsidePath)
{
    // Garbled and any unlisted problem use this default phrase.
    const char* word = "上次的下载列表文件已损坏";
    switch (problem) {
    case SessionProblem::Truncated:
        word = "上次的下载列表文件不完整";
        break;
    case SessionProblem::Foreign:
        word = "上次的下载列表文件不是本程序的";
        break;
    case SessionProblem::OtherVersion:
        word = "上次的下载列表文件来自其他版本";
        break;
    case SessionProblem::TooLarge:
        word = "上次的下载列表文件过大";
        break;
    case SessionProblem::Unreadable:
        word = "上次的下载列表文件无法读取";
        break;
    default:
        break;
    }
    // Only the file name of the new path is shown, converted from UTF-8 to system text like the
    // phrase.
    const QByteArray name = QFileInfo(setAsidePath).fileName().toUtf8();
    return utf8ToAnsi(word) + utf8ToAnsi("，已移到 ") +
           utf8ToAnsi(std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

}  // namespace rf
