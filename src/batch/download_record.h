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

// What the record and the save folder say about a row (saveFolder ends with "/").
RowFacts gatherRowFacts(const DownloadRecord& record, const std::string& page, const std::string& saveFolder,
                        const std::string& fileName, bool skipDownloadedBefore);

// The first "name (n).mp3" (n from 2) that is neither in the save folder nor in the record;
// nothing when none is left.
std::optional<std::string> freeBesideName(const DownloadRecord& record, const std::string& saveFolder,
                                          const std::string& fileName);

// The status line's word for a record set aside or not opened (system text).
std::string recordProblemText(const DownloadRecord::OpenResult& result);

}  // namespace rf
