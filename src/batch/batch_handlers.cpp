/*
 * Runs the window's batch download queue and its single-address download, one transfer at a time.
 * The exported on… functions receive clicks and timer ticks, and each passes its work through
 * runHandler with a key. A batch run goes queueTick → startRow, which checks the record and the
 * save folder. The row's page is then read, startDownload hands a task to the engine, and the
 * engine's end event comes back to the window's thread in onTaskEnded. All of this shares
 * Batch::flight and Batch::serial: each step takes a new serial, and every deferred callback drops
 * its result unless its captured serial still equals flight.serial. Callbacks hold a weak_ptr to
 * Batch::self, so they do nothing once the Batch is gone. Row statuses are saved to the session
 * store at each change, and openSession with continueSession carries an interrupted run on.
 */
#include "batch_handlers.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/app_config.h"
#include "app/background_fetch.h"
#include "app/handler_gate.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/ui_dispatch.h"
#include "batch/batch.h"
#include "batch/batch_queue.h"
#include "batch/batch_session.h"
#include "batch/download_record.h"
#include "batch/duplicate_decision.h"
#include "batch/failure_reason.h"
#include "batch/partial_files.h"
#include "batch/progress_display.h"
#include "batch/retry_policy.h"
#include "batch/row_file.h"
#include "batch/run_notification.h"
#include "batch/single_download.h"
#include "browser/audio_page_reader.h"
#include "browser/html_view.h"
#include "browser/user_agent.h"
#include "download/download_engine.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

using Clock = Batch::Clock;

// Column indexes into soundList; column 0 holds the row number that openSession writes and
// speedTick shows.
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kStatusColumn = 3;
constexpr int kReasonColumn = 4;  // hidden: why the row failed, its status cell's tooltip
// Periods in milliseconds for the timers of a running transfer; this file stops a timer by setting
// its period to 0.
constexpr int kProgressPeriodMs = 30;
constexpr int kSpeedPeriodMs = 100;

// Deferred callbacks hold only this weak handle; it yields null once the owning shared_ptr is
// released, and the callbacks then return without touching anything.
Batch* liveBatch(const std::weak_ptr<Batch*>& self)
{
    const std::shared_ptr<Batch*> batch = self.lock();
    return batch ? *batch : nullptr;
}

// Made on first use: pageView is made after the window's first paint.
AudioPageReader& readerOf(Batch& b)
{
    // The resolve timer's widget is passed to the reader, and onResolveTimerTick polls the reader
    // through this same function.
    if (!b.reader)
        b.reader = std::make_unique<AudioPageReader>(b.window.pageView, *b.window.resolveTimer.widget());
    return *b.reader;
}

// The record, opened on first use; null when it cannot be had (said once in the status line).
DownloadRecord* recordOf(Batch& b)
{
    // recordTried makes the open happen once per Batch even when it fails, so a problem appears in
    // the status line only once. A status that is neither Opened nor Failed still keeps the
    // record, and isOpen then decides whether callers get it.
    if (!b.recordTried) {
        b.recordTried = true;
        const QString folder = QString::fromStdString(appConfig().dataDir);
        auto record = std::make_unique<DownloadRecord>(QDir(folder).filePath(QStringLiteral("downloads.sqlite")));
        const DownloadRecord::OpenResult opened = record->open();
        if (opened.status != DownloadRecord::OpenStatus::Opened)
            b.window.statusLabel.setCaption(recordProblemText(opened));
        if (opened.status != DownloadRecord::OpenStatus::Failed)
            b.record = std::move(record);
    }
    return b.record && b.record->isOpen() ? b.record.get() : nullptr;
}

// A file whole under its final name goes into the record; never a failed or partial one.
void recordFile(Batch& b, const std::string& page, const std::string& folder, const std::string& fileName)
{
    DownloadRecord* record = recordOf(b);
    if (!record || page.empty())
        return;
    std::error_code error;
    // The size is taken from the file on disk; a file that cannot be stat'ed is left out of the
    // record, and nothing is reported for it.
    const auto bytes = std::filesystem::file_size(ansiToUtf8(folder + fileName), error);
    if (error)
        return;
    QString problem;
    // A failed write is only shown in the status line; the row still counts as done.
    if (!record->add(page, folder + fileName, int64_t(bytes), QDateTime::currentSecsSinceEpoch(), &problem))
        b.window.statusLabel.setCaption(utf8ToAnsi("下载记录无法写入：") + utf8ToAnsi(problem.toStdString()));
}

int64_t nowMs()
{
    // Time stamp for speed samples, in milliseconds on the batch clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Finds a row by its address and name text, not by index alone, because rows can be deleted while
// a run goes on. The search starts at the remembered index, clamped to the last row, and walks
// upward, since a deletion above moves a row to a lower index. On a hit, ref.index is updated so
// the next search starts there. Example: remembered index 10, and a row above is deleted; row 10
// no longer matches, row 9 does, and the index becomes 9. A row that moved to a higher index is
// not found, and an empty list gives -1.
int32_t locate(const ListControl& list, RowRef& ref)
{
    const int32_t count = list.rowCount();
    for (int32_t i = std::min(ref.index, count - 1); i >= 0; --i) {
        if (list.cell(i, kAddressColumn) == ref.address && list.cell(i, kNameColumn) == ref.name) {
            ref.index = i;
            return i;
        }
    }
    return -1;
}

// The row in flight where it is now; -1 once it was deleted (and then never searched again,
// which on a long list would cost a scan per speed tick).
int32_t flightRow(MainWindow& window, Batch& b)
{
    // Single downloads have no list row; a negative index marks a row already found deleted.
    if (b.flight.single || b.flight.row.index < 0)
        return -1;
    const int32_t row = locate(window.soundList, b.flight.row);
    if (row < 0)
        b.flight.row.index = -1;
    return row;
}

int32_t nextRow(MainWindow& window, Batch& b);

// The list, its statuses and the run's position, saved at every status change so a crash
// loses at most the row in flight.
void saveSession(MainWindow& window, Batch& b)
{
    if (!b.session)
        return;
    BatchSession session;
    const ListControl& list = window.soundList;
    const int32_t count = list.rowCount();
    session.rows.reserve(size_t(count));
    for (int32_t row = 0; row < count; ++row)
        session.rows.push_back({list.cell(row, kNameColumn), list.cell(row, kAddressColumn),
                                list.cell(row, kStatusColumn), list.cell(row, kReasonColumn)});
    if (b.describeList)
        b.describeList(session);
    // The saved position is the in-flight row if it is still listed, otherwise the row the queue
    // would start next. It is clamped to [0, count], so count means nothing is left; e.g. 5 rows
    // with row 4 last started gives nextRow 5, saved as 5.
    const int32_t inFlight = b.flight.active && !b.flight.single ? locate(list, b.flight.row) : -1;
    session.position = std::clamp(inFlight >= 0 ? inFlight : nextRow(window, b), 0, count);
    QString error;
    if (!b.session->replaceList(session, &error))
        window.statusLabel.setCaption(utf8ToAnsi("批量下载进度无法保存：") + utf8ToAnsi(error.toStdString()));
}

void setFlightRowStatus(MainWindow& window, Batch& b, const std::string& status)
{
    // A deleted row's status goes nowhere, and no session save follows it.
    const int32_t row = flightRow(window, b);
    if (row >= 0) {
        window.soundList.setCell(row, kStatusColumn, status);
        saveSession(window, b);
    }
}

// The next queue tick comes one interval after the last row started, or at once when that
// has passed already: the interval paces rows, it never adds to a slow row.
void paceNextRow(MainWindow& window, Batch& b)
{
    if (!b.running)
        return;
    // Example: interval 5000 ms, last row started 3200 ms ago, so the next tick comes in 1800 ms.
    // If 7000 ms have passed, remaining is -2000 and is raised to 1, because a period of 0 would
    // stop the timer.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - b.lastStart);
    const int64_t remaining = int64_t(b.intervalMs) - elapsed.count();
    window.queueTimer.setPeriod(int(std::max<int64_t>(remaining, 1)));
}

void endFlight(MainWindow& window, Batch& b)
{
    // Clearing active lets queueTick start the next row and singleClicked accept an address. The
    // single-download button, disabled at every flight's start, is enabled again here.
    b.flight.active = false;
    b.flight.downloading = false;
    window.downloadSingleButton.setEnabled(true);
    paceNextRow(window, b);
}

void setFlightRowReason(MainWindow& window, Batch& b, const std::string& reason)
{
    const int32_t row = flightRow(window, b);
    if (row >= 0)
        window.soundList.setCell(row, kReasonColumn, reason);
}

void readFlightPage(Batch& b, const std::string& address);

// Maps engine failures onto retry kinds. Certificate and Tls share one kind, DiskFull and
// FileSystem share another, and any kind not listed becomes Other. A negative retryAfterSeconds
// leaves out's own default in place.
RetryFailure retryFailureOf(const DownloadFailure& failure)
{
    RetryFailure out;
    switch (failure.kind) {
    case FailureKind::HttpStatus:
        out.kind = RetryKind::HttpStatus;
        break;
    case FailureKind::ConnectionRefused:
        out.kind = RetryKind::ConnectionRefused;
        break;
    case FailureKind::ConnectionLost:
        out.kind = RetryKind::ConnectionLost;
        break;
    case FailureKind::TimedOut:
        out.kind = RetryKind::TimedOut;
        break;
    case FailureKind::TooSlow:
        out.kind = RetryKind::TooSlow;
        break;
    case FailureKind::HostNotFound:
        out.kind = RetryKind::HostNotFound;
        break;
    case FailureKind::Certificate:
    case FailureKind::Tls:
        out.kind = RetryKind::Tls;
        break;
    case FailureKind::DiskFull:
    case FailureKind::FileSystem:
        out.kind = RetryKind::FileSystem;
        break;
    case FailureKind::NameRefused:
        out.kind = RetryKind::NameRefused;
        break;
    case FailureKind::FileChanged:
        out.kind = RetryKind::FileChanged;
        break;
    default:
        out.kind = RetryKind::Other;
        break;
    }
    out.httpCode = failure.httpStatus;
    if (failure.retryAfterSeconds >= 0)
        out.retryAfterSeconds = failure.retryAfterSeconds;
    return out;
}

// A batch row whose failure may pass waits in flight, so the queue starts nothing else
// meanwhile, then reads its page afresh (a signed address is renewed). True when it waits.
bool retryLater(MainWindow& window, Batch& b, const RetryFailure& failure, std::string* reason)
{
    // A single download gets no retry; its failure is shown at once.
    if (b.flight.single)
        return false;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The jitter draw comes from b.jitter, uniform in [0, 1).
    const RetryDecision decision = decideRetry(failure, b.flight.retries, [&b, &unit] { return unit(b.jitter); });
    // The interval is recomputed from the asked and current intervals and the decision only while
    // a run is going, so later rows are paced by it.
    if (b.running)
        b.intervalMs = int32_t(slowdownAfterRetry({b.askedIntervalMs, b.intervalMs, 0}, decision).intervalMs);
    // The reason is replaced even when no retry follows, so the failure the caller then shows
    // carries the retry-after text.
    if (decision.verdict == RetryVerdict::RetryAfterTooLong && decision.retryAfterSeconds)
        *reason = retryAfterTooLongText(*decision.retryAfterSeconds);
    if (!decision.retry())
        return false;
    // retries feeds the next decideRetry. downloading false keeps speedTick from naming the row.
    // The new serial makes onTaskEnded and onPageRead drop any late result of the attempt that
    // failed.
    ++b.flight.retries;
    b.flight.waitingRetry = true;
    b.flight.downloading = false;
    const uint64_t serial = ++b.serial;
    b.flight.serial = serial;
    setFlightRowStatus(window, b, statusRetryWaiting());
    window.statusLabel.setCaption(retryWaitText(*reason, decision.wait));
    // The timer does nothing if the flight ended or was replaced meanwhile. Otherwise it takes a
    // fresh serial and reads the page again, so the reader's answer matches the retry and not the
    // old attempt.
    QTimer::singleShot(int(decision.wait.count()), &window, [self = std::weak_ptr<Batch*>(b.self), serial] {
        Batch* live = liveBatch(self);
        if (!live || !live->flight.active || live->flight.serial != serial)
            return;
        live->flight.waitingRetry = false;
        live->flight.serial = ++live->serial;
        setFlightRowStatus(live->window, *live, statusWaiting());
        readFlightPage(*live, live->flight.row.address);
    });
    return true;
}

// Only batch rows count toward the run summary. The reason is set before the status because only
// setFlightRowStatus saves the session, and the saved row then carries both.
void failFlight(MainWindow& window, Batch& b, const std::string& reason)
{
    if (!b.flight.single)
        ++b.failed;
    setFlightRowReason(window, b, reason);
    setFlightRowStatus(window, b, statusFailed());
    window.statusLabel.setCaption(failureLabelText(reason));
    endFlight(window, b);
}

// What the engine reports for the task of flight `serial`, carried to the window's thread.
void onTaskEnded(Batch* b, uint64_t serial, const TaskReport& report)
{
    // A report from an earlier attempt, or for a flight that was replaced, or arriving after the
    // Batch is gone, is dropped.
    if (!b || !b->flight.active || b->flight.serial != serial)
        return;
    MainWindow& window = b->window;
    const TaskOutcome outcome = outcomeOf(report);
    std::string reason = failureReason(report.failure);
    // A failure that retryLater takes on leaves the counters, the row and the flight untouched,
    // because the flight is still active.
    if (outcome == TaskOutcome::Failed && retryLater(window, *b, retryFailureOf(report.failure), &reason))
        return;
    if (!b->flight.single) {
        if (outcome == TaskOutcome::Done)
            ++b->done;
        else if (outcome == TaskOutcome::Duplicate)
            ++b->duplicate;
        else if (outcome == TaskOutcome::Failed)
            ++b->failed;
    }
    // Only a finished file is recorded; a duplicate or failed outcome never is.
    if (outcome == TaskOutcome::Done)
        recordFile(*b, b->flight.page, b->flight.folder, b->flight.fileName);
    // Success clears the reason, so a row that failed before loses its old tooltip text.
    setFlightRowReason(window, *b, outcome == TaskOutcome::Failed ? reason : std::string());
    setFlightRowStatus(window, *b, rowStatusFor(outcome));
    window.statusLabel.setCaption(outcomeLabelText(outcome, reason));
    endFlight(window, *b);
}

void startDownload(MainWindow& window, Batch& b, const AudioPageResult& page)
{
    // Folder and file names here are in the ANSI code page and are converted to UTF-8 only for
    // filesystem calls.
    const std::string folder = saveFolderPath(window.saveDirEdit.text());
    std::error_code error;
    std::filesystem::create_directories(ansiToUtf8(folder), error);
    // An empty folder fails too, even when create_directories reported no error.
    if (error || folder.empty()) {
        failFlight(window, b, utf8ToAnsi("无法创建保存目录 ") + folder);
        return;
    }
    std::string fileName = b.flight.fileName;
    // A name that is only the extension falls back to a name taken from the audio address.
    if (fileName.empty() || fileName == ".mp3")
        fileName = fileNameFromAddress(page.audioAddress);
    b.flight.fileName = fileName;
    b.flight.folder = folder;
    // What a killed download of this name left behind goes before it is downloaded again.
    removePartialFilesFor(ansiToUtf8(folder + fileName));

    // Each download attempt has its own serial, captured by the engine callbacks below.
    const uint64_t serial = ++b.serial;
    b.flight.serial = serial;
    // Filled on the engine's thread before code 4, read after it on the window's thread.
    auto report = std::make_shared<TaskReport>();
    // Runs on the engine's thread. It touches only the shared report, the length cell and the
    // engine, and it reaches the Batch only through the weak handle once on the window's thread. A
    // file that already exists makes it answer kGiveUp; every other event gets 0.
    NotifyCallback notify = [serial, report, totalLength = b.totalLength, engine = &b.engine,
                             self = std::weak_ptr<Batch*>(b.self)](int32_t code, int64_t, int64_t value, int64_t extra,
                                                                   DownloadTask*) -> int32_t {
        switch (code) {
        case kEventFileExists:
            report->fileExisted = true;
            return kGiveUp;  // the file already there stays untouched
        case kEventFileSize:
            *totalLength = double(value);
            return 0;
        case kEventTransferFailed:
            report->failed = true;
            return 0;
        case kEventTaskEnded: {
            report->stopped = extra == kTaskEndStopped;
            // Bytes that came after the last speed tick; the engine stops counting once
            // this handler returns, and a short file may come whole between two ticks.
            const int64_t tail = downloadSpeed(*engine);
            runOnUiThread([serial, report, self, tail] {
                Batch* batch = liveBatch(self);
                // Speed is finished only for the matching flight; onTaskEnded repeats the serial
                // check and also takes a null batch.
                if (batch && batch->flight.serial == serial)
                    batch->speed.finish(nowMs(), tail);
                onTaskEnded(batch, serial, *report);
            });
            return 0;
        }
        default:
            return 0;
        }
    };
    MessageCallback message = [report](const std::string& text) { report->message = text; };
    FailureCallback failure = [report](const DownloadFailure& f) { report->failure = f; };

    *b.totalLength = 0.0;  // the previous file's size says nothing about this one
    fillDownloadTask(&b.downloadTask, {page.audioAddress, folder, fileName, page.pageAddress, browserUserAgent()},
                     std::move(notify), std::move(message), std::move(failure));
    // When the engine refuses the task, the row fails with no retry, and the timers below are
    // never started.
    if (!addTask(b.engine, b.downloadTask)) {
        failFlight(window, b, utf8ToAnsi("无法开始下载 ") + page.audioAddress);
        return;
    }
    b.flight.downloading = true;
    setFlightRowStatus(window, b, statusDownloading());
    // The speed meter restarts and the progress and speed timers start for this file only after
    // the engine has accepted the task.
    b.speed.start();
    window.progressTimer.setPeriod(kProgressPeriodMs);
    window.speedTimer.setPeriod(kSpeedPeriodMs);
    window.currentNameLabel.setCaption(currentNameText(fileName));
}

void onPageRead(Batch& b, uint64_t flightId, const AudioPageResult& result)
{
    MainWindow& window = b.window;
    // A page answer for a flight that ended, or was replaced, or is waiting for a newer serial, is
    // ignored.
    if (!b.flight.active || b.flight.serial != flightId)
        return;
    // A page that yields no audio fails the row directly; this path never goes through retryLater.
    if (!result.found) {
        failFlight(window, b, result.reason);
        return;
    }
    startDownload(window, b, result);
}

void readFlightPage(Batch& b, const std::string& address)
{
    // The serial is taken at call time, so the answer belongs to this read; a later retry takes a
    // new serial before reading again.
    const uint64_t flightId = b.flight.serial;
    readerOf(b).read(address, [self = std::weak_ptr<Batch*>(b.self), flightId](const AudioPageResult& result) {
        if (Batch* batch = liveBatch(self))
            onPageRead(*batch, flightId, result);
    });
}

// What the record and the save folder say before the row's page is loaded: a sound saved
// before is a duplicate without a page load; another sound's file of the same name makes this
// one "name (2).mp3". False when the row is settled without loading its page.
bool decideBeforeLoad(MainWindow& window, Batch& b)
{
    // Without a record, the row is downloaded with no duplicate or name check. Only startRow calls
    // this function, so the duplicate count below is always a batch row's.
    DownloadRecord* record = recordOf(b);
    if (!record)
        return true;
    const std::string folder = saveFolderPath(window.saveDirEdit.text());
    const RowFacts facts =
        gatherRowFacts(*record, b.flight.page, folder, b.flight.fileName, window.skipRecordedCheck.checked());
    switch (decideRow(facts)) {
    case RowAction::Download:
        return true;
    case RowAction::DownloadBeside:
        // freeBesideName gives the other name; when it has none, the row fails without a page
        // load.
        if (const std::optional<std::string> beside = freeBesideName(*record, folder, b.flight.fileName)) {
            b.flight.fileName = *beside;
            return true;
        }
        failFlight(window, b, utf8ToAnsi("同名文件太多"));
        return false;
    case RowAction::Duplicate:
    case RowAction::SkipRecorded:
        ++b.duplicate;
        setFlightRowStatus(window, b, statusDuplicate());
        window.statusLabel.setCaption(duplicateLabelText());
        endFlight(window, b);
        return false;
    }
    // Reached only for a decision value not listed above; such a row is downloaded.
    return true;
}

void startRow(MainWindow& window, Batch& b, int32_t row)
{
    // The row's name and address text are kept so locate can find the row again after edits to the
    // list.
    RowRef ref{row, window.soundList.cell(row, kNameColumn), window.soundList.cell(row, kAddressColumn)};
    // b.last is set before anything can fail, so rowAfterLast continues after this row whatever
    // its outcome.
    b.last = ref;
    b.currentRow = row;
    b.lastStart = Clock::now();
    // The queue timer restarts a full interval from this start; paceNextRow may shorten it when
    // the row ends.
    window.queueTimer.setPeriod(b.intervalMs);

    // A fresh Flight clears the retry count, the waiting state and the previous file name.
    b.flight = Flight{};
    b.flight.active = true;
    b.flight.row = ref;
    b.flight.serial = ++b.serial;
    // The reason is cleared at the start, so a failed row that is run again keeps no stale reason.
    window.soundList.setCell(row, kReasonColumn, std::string());
    b.flight.fileName = ref.name.empty() ? fileNameFromAddress(ref.address) : batchFileNameFor(ref.name);
    b.flight.page = ref.address;
    window.downloadSingleButton.setEnabled(false);
    if (decideBeforeLoad(window, b))
        readFlightPage(b, ref.address);
}

void endRun(MainWindow& window, Batch& b)
{
    // fresh set true makes the next Start begin at row 0 with its counters at zero.
    b.running = false;
    b.onlyFailed = false;
    b.fresh = true;
    b.currentRow = 0;
    window.startButton.setEnabled(true);
    window.queueTimer.setPeriod(0);
    window.speedTimer.setPeriod(0);
    // Nothing is moving any more; the last figure would read as a transfer still running.
    b.speed.clear();
    window.speedLabel.setCaption(speedLabelText("0"));
    window.statusLabel.setCaption(runSummaryText(b.done, b.duplicate, b.failed));
    saveSession(window, b);
    // Someone looking at the window sees the summary; anyone else is told by the desktop.
    if (!window.isActiveWindow())
        notifyRunEnded(b.done, b.duplicate, b.failed);
}

// Example: last started row was index 4 and has been deleted, with 10 rows left; the row now at 4
// comes next. With 3 rows left, 3 is returned, one past the end.
int32_t rowAfterLast(MainWindow& window, Batch& b)
{
    if (b.fresh)
        return 0;
    const int32_t at = locate(window.soundList, b.last);
    if (at >= 0)
        return at + 1;
    // The row itself was deleted: the one that moved into its place comes next.
    return std::min(b.last.index, window.soundList.rowCount());
}

int32_t nextRow(MainWindow& window, Batch& b)
{
    // The result may equal rowCount, which points past the last row.
    int32_t row = rowAfterLast(window, b);
    const int32_t count = window.soundList.rowCount();
    // In a retry-failed run, rows whose status is not failed are skipped.
    if (b.onlyFailed) {
        while (row < count && window.soundList.cell(row, kStatusColumn) != statusFailed())
            ++row;
    }
    return row;
}

void queueTick(Batch& b)
{
    MainWindow& window = b.window;
    // A stopped run stops its timer on the first tick after the stop.
    if (!b.running) {
        window.queueTimer.setPeriod(0);
        return;
    }
    const QueueTick tick = decideQueueTick(b.flight.active, nextRow(window, b), window.soundList.rowCount());
    if (tick.step == QueueStep::Hold) {
        // The period is put back to the full interval because paceNextRow may have shortened it.
        if (window.queueTimer.period() != b.intervalMs)
            window.queueTimer.setPeriod(b.intervalMs);
        return;
    }
    // From the first decisive tick on, rows follow b.last rather than row 0.
    b.fresh = false;
    if (tick.step == QueueStep::End) {
        endRun(window, b);
        return;
    }
    startRow(window, b, tick.row);
}

void startRun(Batch& b, bool onlyFailed);

void startClicked(Batch& b)
{
    startRun(b, false);
}

void retryFailedClicked(Batch& b)
{
    MainWindow& window = b.window;
    // Refused while a run or any flight is going, since the retry run restarts from row 0.
    if (b.running || b.flight.active) {
        window.statusLabel.setCaption(busyText());
        return;
    }
    bool any = false;
    for (int32_t row = 0; row < window.soundList.rowCount() && !any; ++row)
        any = window.soundList.cell(row, kStatusColumn) == statusFailed();
    if (!any) {
        window.statusLabel.setCaption(utf8ToAnsi("没有下载失败的铃声"));
        return;
    }
    // fresh makes startRun zero the counters and start at the first failed row, which the scan
    // above proved exists.
    b.fresh = true;
    startRun(b, true);
}

void startRun(Batch& b, bool onlyFailed)
{
    MainWindow& window = b.window;
    const std::string intervalText = window.intervalEdit.text();
    // The interval is checked before the list, so a bad interval is reported even on an empty
    // list.
    const std::optional<int32_t> seconds = queueIntervalSeconds(intervalText);
    if (!seconds) {
        messageBox(intervalInvalidText());
        return;
    }
    if (window.soundList.rowCount() == 0) {
        window.statusLabel.setCaption(emptyListText());
        return;
    }
    // The typed value is in seconds. askedIntervalMs keeps the user's value as the base for the
    // retry slowdown, while intervalMs may grow.
    b.intervalMs = *seconds * 1000;
    b.askedIntervalMs = b.intervalMs;
    b.running = true;
    b.onlyFailed = onlyFailed;
    // A fresh run zeroes the counters and starts its first row at once, unless a flight is active.
    // In that case fresh stays true, and the queue holds until the flight ends, then starts from
    // row 0. A stopped run resumed with Start keeps its counters and waits one interval for its
    // next row.
    if (b.fresh) {
        b.done = b.duplicate = b.failed = 0;
        if (!b.flight.active) {
            const int32_t first = nextRow(window, b);
            b.fresh = false;
            startRow(window, b, first);
        }
    }
    window.speedLabel.setCaption(loadingDownloaderText());
    window.startButton.setEnabled(false);
    // Said in the status line, not in a box: a box would hold the window while the batch
    // runs behind it, with stop and close out of reach.
    window.statusLabel.setCaption(startMessageText(intervalText));
    window.queueTimer.setPeriod(b.intervalMs);
}

void stopClicked(Batch& b)
{
    MainWindow& window = b.window;
    // The transfer in flight is not cancelled. Its end is still counted and saved, but with
    // running false no next row is paced or started. fresh stays false, so Start resumes after the
    // last started row.
    b.running = false;
    window.queueTimer.setPeriod(0);
    window.speedTimer.setPeriod(0);
    window.progressTimer.setPeriod(0);
    window.startButton.setEnabled(true);
    window.speedLabel.setCaption(waitingForTaskText());
}

void singleClicked(Batch& b)
{
    MainWindow& window = b.window;
    if (b.flight.active) {
        window.statusLabel.setCaption(busyText());
        return;
    }
    const std::string address = trimText(window.singleUrlEdit.text());
    const std::string lower = toLowerAscii(address);
    if (address.size() <= 8 || !(lower.starts_with("http://") || lower.starts_with("https://"))) {
        messageBox(singleAddressInvalidText());
        return;
    }
    if (singleDownloadAsks(window.soundList.rowCount())) {
        if (messageBox(singleDownloadQuestion(), singleDownloadQuestionTitle(), MessageButtons::YesNo) != kAnswerYes)
            return;
        // Clearing the list leaves fresh and b.last as they are.
        window.soundList.deleteAll();
    }
    if (b.flight.active) {  // a batch row started while the question was open
        window.statusLabel.setCaption(busyText());
        return;
    }
    b.flight = Flight{};
    b.flight.active = true;
    // A single flight has no row, so flightRow, the counters and retries all pass it by.
    b.flight.single = true;
    b.flight.page = address;
    b.flight.serial = ++b.serial;
    window.downloadSingleButton.setEnabled(false);
    window.statusLabel.setCaption(utf8ToAnsi("下载状态：正在读取铃声页面"));
    const uint64_t flightId = b.flight.serial;
    // The title comes from the page as the site serves it; the audio address from the page
    // as the browser runs it.
    fetchInBackground(
        b.singlePage, address, [self = std::weak_ptr<Batch*>(b.self), flightId, address](const PageFetch& page) {
            Batch* live = liveBatch(self);
            if (!live)
                return;
            Batch& batch = *live;
            if (!batch.flight.active || batch.flight.serial != flightId)
                return;
            // The name travels with the flight, so no later batch row can pick it up.
            batch.flight.fileName = page.ok ? singleFileNameFromPage(utf8ToAnsi(page.body)) : std::string();
            readFlightPage(batch, address);
        });
}

void progressTick(Batch& b)
{
    MainWindow& window = b.window;
    // The bar position comes from the engine's downloaded bytes against the size from the
    // file-size event, which startDownload reset to 0.
    const int32_t done = doneLength(b.engine);
    window.progressBar.setPosition(progressPosition(done, *b.totalLength));
    // A full bar is emptied and its timer stopped, so the bar does not stay full between files.
    if (window.progressBar.position() == window.progressBar.maximum()) {
        window.progressBar.setPosition(window.progressBar.minimum());
        window.progressTimer.setPeriod(0);
    }
}

void speedTick(Batch& b)
{
    MainWindow& window = b.window;
    const int64_t now = nowMs();
    // One sample per tick feeds the meter, which reports bytes per second at the current time.
    b.speed.add(now, downloadSpeed(b.engine));
    const std::string speedText = speedFigure(b.speed.bytesPerSecond(now));
    window.speedLabel.setCaption(speedLabelText(speedText));
    // The row is named in the status line only while a batch row is transferring with a nonzero
    // speed; the name shown is column 0, the row number.
    if (speedText == "0" || !b.flight.downloading || b.flight.single)
        return;
    const int32_t row = flightRow(window, b);
    if (row >= 0)
        window.statusLabel.setCaption(downloadingRowText(window.soundList.cell(row, 0)));
}

}  // namespace

// Keeps the window and engine it is given; every handler below reaches them through this Batch.
Batch::Batch(MainWindow& window, DownloadEngine& engine) : window(window), engine(engine) { }

Batch::~Batch() = default;

void onStartButtonClicked(Batch& batch)
{
    // Start and retry-failed share the Start key.
    runHandler(HandlerKey::Start, [&batch] { startClicked(batch); });
}

void onRetryFailedSelected(Batch& batch)
{
    runHandler(HandlerKey::Start, [&batch] { retryFailedClicked(batch); });
}

void onStopButtonClicked(Batch& batch)
{
    runHandler(HandlerKey::Stop, [&batch] { stopClicked(batch); });
}

void onDownloadSingleButtonClicked(Batch& batch)
{
    runHandler(HandlerKey::Single, [&batch] { singleClicked(batch); });
}

void onResolveTimerTick(Batch& batch)
{
    // This handler alone goes through runPageReadingHandler; it polls the page reader that
    // readerOf makes on first use.
    runPageReadingHandler(HandlerKey::Resolve, [&batch] { readerOf(batch).poll(); });
}

void onProgressTimerTick(Batch& batch)
{
    runHandler(HandlerKey::Progress, [&batch] { progressTick(batch); });
}

void onSpeedTimerTick(Batch& batch)
{
    runHandler(HandlerKey::Speed, [&batch] { speedTick(batch); });
}

void onQueueTimerTick(Batch& batch)
{
    runHandler(HandlerKey::Queue, [&batch] { queueTick(batch); });
}

void onSoundListReplaced(Batch& batch)
{
    // A list filled anew makes the next run start at row 0 with its counters zeroed.
    batch.fresh = true;
    batch.currentRow = 0;
}

std::optional<std::pair<BatchSession, int32_t>> openSession(Batch& batch, const QString& folder)
{
    MainWindow& window = batch.window;
    auto store = std::make_unique<BatchSessionStore>(folder);
    const BatchSessionStore::LockStatus lock = store->lock();
    // The store is kept only after its lock is taken.
    if (lock != BatchSessionStore::LockStatus::Locked) {
        // The other instance's session is left alone; this one keeps none.
        window.statusLabel.setCaption(lock == BatchSessionStore::LockStatus::HeldByAnother
                                          ? utf8ToAnsi("另一个程序正在使用批量下载进度，本窗口不保存进度")
                                          : utf8ToAnsi("批量下载进度无法保存"));
        return std::nullopt;
    }
    BatchSessionStore::LoadResult loaded = store->load();
    // From here on the store is kept, even when there is nothing to continue, so later runs save
    // their progress into it.
    batch.session = std::move(store);
    if (loaded.status == BatchSessionStore::LoadStatus::SetAside) {
        window.statusLabel.setCaption(sessionSetAsideText(loaded.problem, loaded.setAsidePath));
        return std::nullopt;
    }
    if (loaded.status != BatchSessionStore::LoadStatus::Loaded)
        return std::nullopt;
    // A session with no unfinished row offers nothing to continue, and the current list is left as
    // it is.
    const std::optional<int32_t> first = firstRowNotDone(loaded.session);
    if (!first)
        return std::nullopt;
    ListControl& list = window.soundList;
    list.deleteAll();
    int number = 1;
    for (const SessionRow& saved : loaded.session.rows) {
        const int row = list.appendRow();
        // When appendRow fails, the rest of the saved rows are left out.
        if (row < 0)
            break;
        list.setCell(row, 0, std::to_string(number++));
        list.setCell(row, kNameColumn, saved.name);
        list.setCell(row, kAddressColumn, saved.address);
        list.setCell(row, kStatusColumn, saved.status);
        list.setCell(row, kReasonColumn, saved.reason);
    }
    onSoundListReplaced(batch);
    return std::make_pair(std::move(loaded.session), *first);
}

void continueSession(Batch& batch, int32_t firstRow)
{
    MainWindow& window = batch.window;
    ListControl& list = window.soundList;
    // A row that was in flight or waiting when the program ended starts over.
    for (int32_t row = firstRow; row < list.rowCount(); ++row) {
        const std::string status = list.cell(row, kStatusColumn);
        if (status != statusDone() && status != statusDuplicate() && status != statusFailed())
            list.setCell(row, kStatusColumn, statusWaiting());
    }
    // The partial files of the save folder are removed before any row is downloaded again.
    removeAllPartialFiles(ansiToUtf8(saveFolderPath(window.saveDirEdit.text())));
    // Example: firstRow 3 makes row 2 the last one started, so rowAfterLast gives 3. Counters are
    // zeroed here because startRun only zeroes them on a fresh run. With firstRow 0, fresh is
    // still true from onSoundListReplaced and the run starts at row 0.
    if (firstRow > 0) {
        batch.fresh = false;
        batch.last =
            RowRef{firstRow - 1, list.cell(firstRow - 1, kNameColumn), list.cell(firstRow - 1, kAddressColumn)};
        batch.done = batch.duplicate = batch.failed = 0;
    }
    onStartButtonClicked(batch);
}

void discardSession(Batch& batch)
{
    QString error;
    // Without a store there is nothing to clear; a failed clear is shown in the status line only.
    if (batch.session && !batch.session->clear(&error))
        batch.window.statusLabel.setCaption(utf8ToAnsi("批量下载进度无法删除：") + utf8ToAnsi(error.toStdString()));
}

std::string savedFileOfRow(Batch& b, int32_t row)
{
    // An out-of-range row gives an empty path.
    if (row < 0 || row >= b.window.soundList.rowCount())
        return {};
    const std::string page = b.window.soundList.cell(row, kAddressColumn);
    std::error_code ignored;
    if (DownloadRecord* record = recordOf(b)) {
        // Recorded files for the row's page come first; the first that still exists as a regular
        // file is returned, converted to UTF-8.
        for (const std::string& file : record->filesOf(page)) {
            const std::string path = ansiToUtf8(file);
            if (std::filesystem::is_regular_file(path, ignored))
                return path;
        }
    }
    // Otherwise the path is built from the row's name and address and returned only if that file
    // exists; empty means no saved file.
    const std::string path = rowFilePath(b.window.saveDirEdit.text(), b.window.soundList.cell(row, kNameColumn), page);
    return std::filesystem::is_regular_file(path, ignored) ? path : std::string();
}

}  // namespace rf
