#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/duplicate_decision.h"

namespace rf {

// The record of finished downloads, an SQLite file in the user's data folder: which sound
// page gave which file. Written only once a file is whole and has its final name. Two
// instances may share it (SQLite's locking; a busy file is waited for). A connection is used
// only on the thread that opened it.
//
// Pages and paths are system text; a path is the save folder's path joined with the name.
class DownloadRecord {
public:
    explicit DownloadRecord(const QString& databasePath);
    ~DownloadRecord();
    DownloadRecord(const DownloadRecord&) = delete;
    DownloadRecord& operator=(const DownloadRecord&) = delete;

    enum class OpenStatus {
        Opened,
        SetAside,  // the file was damaged or not ours: renamed beside, a new record begun
        Failed,    // no record this time (driver missing, folder not writable, file busy)
    };
    struct OpenResult {
        OpenStatus status = OpenStatus::Failed;
        QString setAsidePath;
        QString error;
    };
    OpenResult open();
    // open() unless the record is open already: a record that could not be opened is tried
    // again (at the start of every run), never off for the rest of the process.
    OpenResult ensureOpen();
    bool isOpen() const;

    bool add(const std::string& page, const std::string& filePath, int64_t bytes, int64_t unixTime, QString* error);
    // The files recorded from a sound page, newest first.
    std::vector<std::string> filesOf(const std::string& page) const;
    // The sound page a file was last recorded from.
    std::optional<std::string> pageOf(const std::string& filePath) const;

    QString databasePath() const { return m_path; }

private:
    bool openConnection(QString* error);
    void closeConnection();
    QString m_path;
    QString m_connection;
};

// What the record and the save folder say about a row (saveFolder ends with "/"). `fileName`
// is the decided name (NameDecision), never a raw one: a name that could leave the folder
// ("", ".", "..", one with "/") is refused and reads as nothing known.
RowFacts gatherRowFacts(const DownloadRecord& record, const std::string& page, const std::string& saveFolder,
                        const std::string& fileName, bool skipDownloadedBefore);

// The first "name (n).mp3" (n from 2) of a decided name that is neither in the save folder
// nor in the record; nothing when none is left (or for a name that could leave the folder).
std::optional<std::string> freeBesideName(const DownloadRecord& record, const std::string& saveFolder,
                                          const std::string& fileName);

// The name decision of a row or a single download against the save folder and the record
// (null when it could not be opened: then only the disk is asked).
NameDecision decideFileName(const DownloadRecord* record, const std::string& page, const std::string& saveFolder,
                            const std::string& rawFileName, bool skipDownloadedBefore);

// A problem with the record, as values the window can keep in sight until it is over.
struct RecordProblem {
    enum class Kind {
        CannotOpen,   // no record this time; tried again at the next run
        CannotWrite,  // a finished file could not be recorded
        SetAside,     // the file was damaged or not ours: moved to `path`, a new record begun
    };
    Kind kind = Kind::CannotOpen;
    QString path;    // the record's file, or where the damaged one now is
    QString reason;  // what SQLite or the file system said
    bool operator==(const RecordProblem&) const = default;
};
// Nothing for a record opened without trouble.
std::optional<RecordProblem> recordProblemOf(const DownloadRecord& record, const DownloadRecord::OpenResult& result);
RecordProblem recordWriteProblem(const DownloadRecord& record, const QString& error);
// Its words for the status bar, with the path and the reason (system text).
std::string recordProblemText(const RecordProblem& problem);
// The status line's word for a record set aside or not opened (system text).
std::string recordProblemText(const DownloadRecord::OpenResult& result);

}  // namespace rf
