#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "app/background_fetch.h"
#include "batch/batch_session.h"
#include "batch/progress_display.h"
#include "batch/retry_policy.h"
#include "browser/page_reader.h"
#include "download/download_task.h"

namespace rf {

class DownloadRecord;
class DownloadEngine;
class ConversionQueue;

// The list a batch works on: the window's sound list, or the command line's own. Texts are
// system text; rows count from 0.
class BatchRows {
public:
    virtual ~BatchRows() = default;
    virtual int32_t rowCount() const = 0;
    // Changes whenever rows are added, removed or replaced (not when a cell changes), so the
    // batch knows when its saved list no longer matches row for row.
    virtual uint64_t shapeVersion() const = 0;
    virtual std::string number(int32_t row) const = 0;  // the running number as shown
    virtual std::string name(int32_t row) const = 0;
    virtual std::string address(int32_t row) const = 0;
    virtual std::string status(int32_t row) const = 0;
    virtual std::string reason(int32_t row) const = 0;  // why the row failed
    virtual void setStatus(int32_t row, const std::string& status) = 0;
    virtual void setReason(int32_t row, const std::string& reason) = 0;
    // A saved list put back in place of the present one.
    virtual void replaceAll(const std::vector<SessionRow>& rows) = 0;
};

// A timer the batch runs by its period (0 stops it); its ticks call the batch's tick.
class BatchTimer {
public:
    virtual ~BatchTimer() = default;
    virtual void setPeriod(int milliseconds) = 0;
    virtual int period() const = 0;
};

struct BatchTimers {
    BatchTimer& queue;
    BatchTimer& progress;
    BatchTimer& speed;
};

// Reads the audio address of one sound page at a time: in the window's hidden view, or in
// a page without a view.
class SoundPageSource {
public:
    using Done = std::function<void(const AudioPageResult&)>;
    virtual ~SoundPageSource() = default;
    // Calls `done` once, later, on the batch's thread; a read under way is dropped.
    virtual void read(const std::string& ansiAddress, Done done) = 0;
    virtual void cancel() = 0;
};

// What stays in sight until it is over (a status line would lose it at the next status): the
// session or the record that cannot be kept, and a site that asked the queue to slow down.
enum class BatchProblem { Session, Record, Slowdown };

// What the batch reads from, tells and asks its front end. Texts are system text.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    // Read when they are used, so a change during a run takes effect at the next row.
    virtual std::string intervalText() const = 0;
    virtual std::string saveDirText() const = 0;
    virtual bool skipRecorded() const = 0;
    // What happens to a file once it is whole: tags that name the sound (written before it
    // takes its name) and an iPhone ringtone beside it. Both off unless the user turned them on.
    virtual bool tagFiles() const { return false; }
    virtual bool makeRingtones() const { return false; }
    // A continued run goes on at the interval it had; the front end shows it.
    virtual void intervalInForce(int32_t seconds) { (void)seconds; }

    virtual void statusText(const std::string& text) = 0;
    virtual void currentSound(const std::string& caption) = 0;
    virtual void speedText(const std::string& caption) = 0;
    // The running download: position 0..100 of its bar, and its bytes.
    virtual void progress(int32_t position, int64_t doneBytes, double totalBytes) = 0;
    virtual void runningChanged(bool running) = 0;
    virtual void singleAvailable(bool available) = 0;
    // Something the user must read before going on (a box in the window).
    virtual void message(const std::string& text) = 0;
    // A lasting problem with its path and reason; an empty text says it is over.
    virtual void problem(BatchProblem which, const std::string& text) = 0;
    // A row (or the single download, row -1) began: its page is about to be read.
    virtual void rowStarted(int32_t row) { (void)row; }
    // A file is whole under its final name (UTF-8 path); row -1 for the single download.
    virtual void fileSaved(int32_t row, const std::string& utf8Path) { (void)row, (void)utf8Path; }
    virtual void runEnded(int done, int duplicate, int failed) = 0;
};

// Where the batch keeps what outlives a run.
struct BatchConfig {
    std::string dataDir;  // UTF-8: the download record lives here
    int connections = 5;  // per file
};

// A row remembered by what it holds, so that it is found again after rows above it were
// deleted; gone when the row itself was deleted or the list replaced.
struct RowRef {
    int32_t index = -1;
    std::string name;
    std::string address;
};

// The row (or single download) in flight: from the load of its page until the engine ends
// its task, or it fails.
struct Flight {
    bool active = false;
    bool single = false;
    bool downloading = false;
    RowRef row;
    std::string fileName;
    std::string folder;                    // the save folder the task wrote to (system text, ends with "/")
    std::string page;                      // the sound page it came from, for the record
    std::string baseName;                  // the safe form of its name, before any "(n)" (system text)
    std::string partialPath;               // the engine's hidden file for it (UTF-8), while it exists
    std::shared_ptr<std::string> tagNote;  // why its file could not be tagged (UTF-8); empty when it was
    uint64_t serial = 0;
    int retries = 0;            // tries made after the first
    bool waitingRetry = false;  // failed, and waits to read its page again
};

// The batch: the queue over a list of rows, the row in flight, its retries, the session and
// the record. It includes no widget: the window and the command line are its front ends.
// Lives on one thread, the one its timers and callbacks run on.
struct Batch {
    using Clock = std::chrono::steady_clock;

    Batch(DownloadEngine& engine, BatchRows& rows, BatchHost& host, BatchTimers timers, SoundPageSource& pages,
          BatchConfig config);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The front end's commands.
    void start();
    void retryFailed();
    void stop();
    // One sound from its page address, named after the page's title. The front end checked the
    // address and asked about the list; false (said in the status) while a row is in flight.
    bool startSingle(const std::string& address);
    bool busy() const { return flight.active; }
    // Ringtones still being made; a run ends once they are.
    int conversionsPending() const;
    bool isRunning() const { return running; }

    // The timers' ticks.
    void queueTick();
    void progressTick();
    void speedTick();

    // A new list was put in place: the next row is the first.
    void listReplaced();

    // Takes the session kept in `folder`. A saved list with rows not done is put back and given
    // back, with the row to continue at; nothing when there is none (or another instance keeps
    // it; a damaged file is set aside and said).
    std::optional<std::pair<BatchSession, int32_t>> openSession(const QString& folder);
    // Continues the saved run at `firstRow`, as it was: its mode, starting at once.
    void continueSession(int32_t firstRow);
    // The user declined to continue: the list stays, the saved session goes.
    void discardSession();
    // The UTF-8 path of the file a row was saved to, when it is on disk; empty when none.
    std::string savedFileOfRow(int32_t row);

    DownloadEngine& engine;
    BatchRows& rows;
    BatchHost& host;
    BatchTimers timers;
    SoundPageSource& pages;
    BatchConfig config;

    DownloadTask downloadTask;
    // The row the queue works on.
    int32_t currentRow = 0;
    // The running download's size as the engine reports it; written on the engine's thread.
    std::shared_ptr<std::atomic<double>> totalLength = std::make_shared<std::atomic<double>>(0.0);

    bool running = false;
    bool fresh = true;  // the next run starts at the first row
    RowRef last;        // the row started last in this run
    int32_t intervalMs = 0;
    int32_t askedIntervalMs = 0;  // the user's interval for this run; intervalMs may be longer
    Slowdown pace;                // how far the site asked the queue to slow down
    Clock::time_point lastStart;  // when the last request of the run left
    Flight flight;
    uint64_t serial = 0;
    int done = 0, duplicate = 0, failed = 0;
    bool onlyFailed = false;  // the run goes over the rows that failed, and no other
    int32_t barPosition = 0;  // the progress bar's position
    std::mt19937 jitter{std::random_device{}()};
    SpeedAverage speed;
    FetchSlot singlePage;
    // Which sound gave which file; opened at the first use of each run.
    std::unique_ptr<DownloadRecord> record;
    bool recordTried = false;
    // The list and its statuses kept across a close or a crash; null while another instance
    // keeps its own.
    std::unique_ptr<BatchSessionStore> session;
    uint64_t sessionShape = ~uint64_t(0);  // the list's shape when it was last saved whole
    RunFacts savedRun;                     // the run a saved session was, to continue it
    std::vector<std::string> savedPartials;
    // Fills in where the list came from (its address, page and the append setting).
    std::function<void(BatchSession&)> describeList;
    // The name of the category the list came from, for the album tag (system text).
    std::function<std::string()> albumName;
    // Makes the ringtones, one at a time off this thread; made on first use.
    std::unique_ptr<ConversionQueue> conversions;
    // Calls queued to the batch's thread find it through this only while it lives.
    std::shared_ptr<Batch*> self = std::make_shared<Batch*>(this);
};

}  // namespace rf
