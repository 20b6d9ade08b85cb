#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLockFile;

namespace rf {

// One row of the sound list as the run left it (system text).
struct SessionRow {
    std::string name;
    std::string address;
    std::string status;
    std::string reason;  // why the row failed; empty otherwise
    bool operator==(const SessionRow&) const = default;
};

// Which rows a run goes through.
enum class RunMode : int32_t {
    AllRows = 0,
    FailedOnly = 1,  // "retry failed": only the rows reading "下载失败"
};

// What a continued run needs to be the run that stopped.
struct RunFacts {
    RunMode mode = RunMode::AllRows;
    int32_t intervalMs = 0;  // the user's interval; 0 when none was kept
    bool operator==(const RunFacts&) const = default;
};

// What a batch needs to go on after a close or a crash.
struct BatchSession {
    std::vector<SessionRow> rows;
    std::string listAddress;  // the sound list's address (system text)
    int32_t page = 0;         // its page
    bool append = false;      // the append setting
    int32_t position = 0;     // the run's position: the row it works on, 0 .. rows
    RunFacts run;
    bool operator==(const BatchSession&) const = default;
};

// Where a continued run starts: the first row not yet finished (a row reading "下载完成",
// "文件重复" or "下载失败" is finished; one that was waiting, in flight or waiting for its
// retry when the program ended is not). Nothing when every row is finished.
std::optional<int32_t> firstRowNotDone(const BatchSession& session);

// Why a session file was set aside.
enum class SessionProblem { None, Truncated, Garbled, Foreign, OtherVersion, TooLarge, Unreadable };

// The batch session kept in one folder (the program's data folder), in an SQLite database
// (`batch-session.sqlite`) with one row per sound, so a status change writes that row alone.
// Every change is a transaction of its own in write-ahead-log mode: a crash of the program
// loses nothing written before it, and leaves the old state or the new one, never a mix.
// Guarded by a lock file: a second instance of the program neither reads nor writes the first
// one's session. A connection is used only on the thread that made the store.
class BatchSessionStore {
public:
    explicit BatchSessionStore(const QString& folder);
    ~BatchSessionStore();
    BatchSessionStore(const BatchSessionStore&) = delete;
    BatchSessionStore& operator=(const BatchSessionStore&) = delete;

    // Takes the folder's lock (the folder is made when missing). HeldByAnother while another
    // live instance holds it; a lock left by a dead process is taken over. Failed when the
    // lock file cannot be made at all (no folder, no permission).
    enum class LockStatus { Locked, HeldByAnother, Failed };
    LockStatus lock();
    bool isLocked() const;

    // Each change is false (with `error`) without the lock, when the file cannot be written,
    // or while a file that could not be set aside is kept off; what was saved stays as it was.

    // Replaces the list, its address, page, append setting, the position and the run's facts
    // (when the list is filled, rows are deleted or a run starts): O(rows). The partial files
    // stay.
    bool replaceList(const BatchSession& session, QString* error);
    // One row's status and reason: O(1) in the list's length. False for a row not in the list.
    bool updateRow(int32_t index, const std::string& status, const std::string& reason, QString* error);
    bool setPosition(int32_t position, QString* error);
    bool setRun(const RunFacts& run, QString* error);
    // The hidden partial files (UTF-8 paths, as the engine names them) of this session's
    // downloads: added when the engine makes one, dropped once its task has ended.
    bool addPartialFile(const std::string& path, QString* error);
    bool dropPartialFile(const std::string& path, QString* error);

    enum class LoadStatus {
        None,  // no session saved
        Loaded,
        SetAside,  // the file was damaged, unreadable, foreign or of another version: renamed beside
        Failed,    // no lock, or the file could not be set aside
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::None;
        BatchSession session;
        std::vector<std::string> partialFiles;  // for removeSessionPartialFiles
        SessionProblem problem = SessionProblem::None;
        QString setAsidePath;  // where the set-aside file now is
        QString error;
    };
    LoadResult load();

    // Removes the session once its run is over. True when none is left.
    bool clear(QString* error);

    QString filePath() const;
    QString lockPath() const;

private:
    bool ready(QString* error);
    bool openDatabase(QString* error);
    void closeDatabase();
    bool setAside(LoadResult* result);
    QString m_folder;
    QString m_connection;
    std::unique_ptr<QLockFile> m_lock;
    bool m_keepOff = false;  // a damaged file could not be set aside: never write over it
    bool m_ready = false;    // the open file was checked as ours (ready)
};

// The status line's word for a set-aside session file (system text).
std::string sessionSetAsideText(SessionProblem problem, const QString& setAsidePath);

}  // namespace rf
