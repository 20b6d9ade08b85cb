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

// What a batch needs to go on after a close or a crash.
struct BatchSession {
    std::vector<SessionRow> rows;
    std::string listAddress;  // the sound list's address (system text)
    int32_t page = 0;         // its page
    bool append = false;      // the append setting
    int32_t position = 0;     // the run's position: the row it works on, 0 .. rows
    bool operator==(const BatchSession&) const = default;
};

// Where a continued run starts: the first row not yet finished (a row reading "下载完成",
// "文件重复" or "下载失败" is finished; one that was waiting, in flight or waiting for its
// retry when the program ended is not). Nothing when every row is finished.
std::optional<int32_t> firstRowNotDone(const BatchSession& session);

// Why a session file was set aside.
enum class SessionProblem { None, Truncated, Garbled, Foreign, OtherVersion, TooLarge };

// The batch session kept in one folder (the user's data folder): written atomically, so a
// crash leaves the old file or the new one, never a mix; guarded by a lock file, so a second
// instance of the program neither reads nor writes the first one's session.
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

    // Replaces the saved session. False (with `error`) without the lock or when the file
    // cannot be written; the previous file then stays as it was.
    bool save(const BatchSession& session, QString* error);

    enum class LoadStatus {
        None,  // no session saved
        Loaded,
        SetAside,  // the file was damaged, foreign or of another version: renamed beside
        Failed,    // no lock, or the file could not be read or set aside
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::None;
        BatchSession session;
        SessionProblem problem = SessionProblem::None;
        QString setAsidePath;  // where the damaged file now is
        QString error;
    };
    LoadResult load();

    // Removes the session once its run is over. True when none is left.
    bool clear(QString* error);

    QString filePath() const;
    QString lockPath() const;

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    bool m_keepOff = false;  // a damaged file could not be set aside: never write over it
};

// The format of a session as bytes, and back; exposed for the tests of damaged files.
QByteArray sessionToBytes(const BatchSession& session);
SessionProblem sessionFromBytes(const QByteArray& bytes, BatchSession* session);

// The status line's word for a set-aside session file (system text).
std::string sessionSetAsideText(SessionProblem problem, const QString& setAsidePath);

}  // namespace rf
