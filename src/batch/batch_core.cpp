#include "batch/batch.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/background_fetch.h"
#include "app/ui_dispatch.h"
#include "batch/batch_queue.h"
#include "batch/batch_session.h"
#include "batch/download_record.h"
#include "batch/duplicate_decision.h"
#include "batch/failure_reason.h"
#include "batch/partial_files.h"
#include "batch/progress_display.h"
#include "batch/retry_policy.h"
#include "batch/row_file.h"
#include "batch/single_download.h"
#include "browser/user_agent.h"
#include "download/download_engine.h"
#include "ringtone/conversion_queue.h"
#include "ringtone/mp3_tags.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

using Clock = Batch::Clock;

constexpr int kProgressPeriodMs = 30;
constexpr int kSpeedPeriodMs = 100;

Batch* liveBatch(const std::weak_ptr<Batch*>& self)
{
    const std::shared_ptr<Batch*> batch = self.lock();
    return batch ? *batch : nullptr;
}

// The record, opened at the first use of a run; null when it cannot be had (the problem stays
// in sight, and the next run tries again).
DownloadRecord* recordOf(Batch& b)
{
    if (!b.recordTried) {
        b.recordTried = true;
        const QString folder = QString::fromStdString(b.config.dataDir);
        auto record = std::make_unique<DownloadRecord>(QDir(folder).filePath(QStringLiteral("downloads.sqlite")));
        const DownloadRecord::OpenResult opened = record->open();
        const std::optional<RecordProblem> problem = recordProblemOf(*record, opened);
        b.host.problem(BatchProblem::Record, problem ? recordProblemText(*problem) : std::string());
        if (opened.status != DownloadRecord::OpenStatus::Failed)
            b.record = std::move(record);
        else
            b.record.reset();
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
    const auto bytes = std::filesystem::file_size(ansiToUtf8(folder + fileName), error);
    if (error)
        return;
    QString problem;
    if (!record->add(page, folder + fileName, int64_t(bytes), QDateTime::currentSecsSinceEpoch(), &problem))
        b.host.problem(BatchProblem::Record, recordProblemText(recordWriteProblem(*record, problem)));
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

int32_t locate(const BatchRows& rows, RowRef& ref)
{
    const int32_t count = rows.rowCount();
    for (int32_t i = std::min(ref.index, count - 1); i >= 0; --i) {
        if (rows.address(i) == ref.address && rows.name(i) == ref.name) {
            ref.index = i;
            return i;
        }
    }
    return -1;
}

// The row in flight where it is now; -1 once it was deleted (and then never searched again,
// which on a long list would cost a scan per speed tick).
int32_t flightRow(Batch& b)
{
    if (b.flight.single || b.flight.row.index < 0)
        return -1;
    const int32_t row = locate(b.rows, b.flight.row);
    if (row < 0)
        b.flight.row.index = -1;
    return row;
}

int32_t nextRow(Batch& b);

int32_t sessionPosition(Batch& b)
{
    const int32_t inFlight = b.flight.active && !b.flight.single ? locate(b.rows, b.flight.row) : -1;
    return std::clamp(inFlight >= 0 ? inFlight : nextRow(b), 0, b.rows.rowCount());
}

void sessionWritten(Batch& b, bool ok, const QString& error)
{
    b.host.problem(BatchProblem::Session,
                   ok ? std::string() : utf8ToAnsi("批量下载进度无法保存：") + utf8ToAnsi(error.toStdString()));
}

RunFacts runFacts(const Batch& b)
{
    return {b.onlyFailed ? RunMode::FailedOnly : RunMode::AllRows, b.askedIntervalMs};
}

// The whole list, where it came from and the run, written when the list changed shape (rows
// added, deleted or replaced) and at the ends of a run.
void saveSession(Batch& b)
{
    if (!b.session)
        return;
    BatchSession session;
    const int32_t count = b.rows.rowCount();
    session.rows.reserve(size_t(count));
    for (int32_t row = 0; row < count; ++row)
        session.rows.push_back({b.rows.name(row), b.rows.address(row), b.rows.status(row), b.rows.reason(row)});
    if (b.describeList)
        b.describeList(session);
    session.position = sessionPosition(b);
    session.run = runFacts(b);
    QString error;
    const bool ok = b.session->replaceList(session, &error);
    if (ok)
        b.sessionShape = b.rows.shapeVersion();
    sessionWritten(b, ok, error);
}

// One row's status and reason, and the run's position, at every status change so a crash
// loses at most the row in flight; the row alone is written while the list kept its shape.
void saveRow(Batch& b, int32_t row)
{
    if (!b.session)
        return;
    if (b.sessionShape != b.rows.shapeVersion()) {
        saveSession(b);
        return;
    }
    QString error;
    const bool ok = b.session->updateRow(row, b.rows.status(row), b.rows.reason(row), &error) &&
                    b.session->setPosition(sessionPosition(b), &error);
    sessionWritten(b, ok, error);
}

void setFlightRowStatus(Batch& b, const std::string& status)
{
    const int32_t row = flightRow(b);
    if (row >= 0) {
        b.rows.setStatus(row, status);
        saveRow(b, row);
    }
}

// The site's request to slow down, shown for as long as it holds.
void setPace(Batch& b, const Slowdown& pace)
{
    b.pace = pace;
    if (b.running)
        b.intervalMs = int32_t(pace.intervalMs);
    b.host.problem(BatchProblem::Slowdown, slowdownText(pace));
}

// The next queue tick comes one interval after the last request of the run left, or at once
// when that has passed already: the interval paces requests, it never adds to a slow row.
void paceNextRow(Batch& b)
{
    if (!b.running)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - b.lastStart);
    const int64_t remaining = int64_t(b.intervalMs) - elapsed.count();
    b.timers.queue.setPeriod(int(std::max<int64_t>(remaining, 1)));
}

void endFlight(Batch& b)
{
    b.flight.active = false;
    b.flight.downloading = false;
    b.host.singleAvailable(true);
    paceNextRow(b);
}

void setFlightRowReason(Batch& b, const std::string& reason)
{
    const int32_t row = flightRow(b);
    if (row >= 0)
        b.rows.setReason(row, reason);
}

void readFlightPage(Batch& b, const std::string& address);
bool decideName(Batch& b, const std::string& rawFileName);
void convertToRingtone(Batch& b, RowRef row, const std::string& utf8Path);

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

RetryFailure retryFailureOf(const AudioPageResult& page)
{
    RetryFailure out;
    out.httpCode = page.httpCode;
    switch (page.failure) {
    case PageFailure::HttpStatus:
        out.kind = RetryKind::HttpStatus;
        break;
    case PageFailure::ConnectionRefused:
        out.kind = RetryKind::ConnectionRefused;
        break;
    case PageFailure::ConnectionLost:
        out.kind = RetryKind::ConnectionLost;
        break;
    case PageFailure::TimedOut:
        out.kind = RetryKind::TimedOut;
        break;
    case PageFailure::HostNotFound:
        out.kind = RetryKind::HostNotFound;
        break;
    case PageFailure::Tls:
        out.kind = RetryKind::Tls;
        break;
    case PageFailure::NoAudioAddress:
        out.kind = RetryKind::NoAudioAddress;
        break;
    default:
        out.kind = RetryKind::Other;
        break;
    }
    return out;
}

// A batch row whose failure may pass waits in flight, so the queue starts nothing else
// meanwhile, then reads its page afresh (a signed address is renewed). True when it waits.
// The row in flight goes back to the list, to be run later: it reads "等待下载" again, and the
// next start begins with it.
void giveBackFlight(Batch& b)
{
    const int32_t row = flightRow(b);
    ++b.serial;
    b.flight.active = false;
    b.flight.waitingRetry = false;
    b.flight.downloading = false;
    if (row >= 0) {
        b.rows.setStatus(row, statusWaiting());
        b.rows.setReason(row, std::string());
        if (row > 0)
            b.last = RowRef{row - 1, b.rows.name(row - 1), b.rows.address(row - 1)};
        else
            b.fresh = true;
        saveRow(b, row);
    }
    b.host.singleAvailable(true);
    b.host.statusText(waitingForTaskText());
}

bool retryLater(Batch& b, const RetryFailure& failure, std::string* reason)
{
    if (b.flight.single)
        return false;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const RetryDecision decision = decideRetry(failure, b.flight.retries, [&b, &unit] { return unit(b.jitter); });
    // Only a wait that is honoured slows the queue, and within bounds: a refused one fails its
    // row alone.
    if (b.running)
        setPace(b, slowdownAfterRetry(b.pace, decision));
    if (decision.verdict == RetryVerdict::RetryAfterTooLong && decision.retryAfterSeconds)
        *reason = retryAfterTooLongText(*decision.retryAfterSeconds);
    if (!decision.retry())
        return false;
    // Stopped while the row was read or downloaded: no request may leave after Stop, so the
    // row is given back instead of waiting to be tried again.
    if (!b.running) {
        giveBackFlight(b);
        return true;
    }
    ++b.flight.retries;
    b.flight.waitingRetry = true;
    b.flight.downloading = false;
    const uint64_t serial = ++b.serial;
    b.flight.serial = serial;
    setFlightRowStatus(b, statusRetryWaiting());
    b.host.statusText(retryWaitText(*reason, decision.wait));
    QTimer::singleShot(int(decision.wait.count()), [self = std::weak_ptr<Batch*>(b.self), serial] {
        Batch* live = liveBatch(self);
        if (!live || !live->flight.active || live->flight.serial != serial)
            return;
        live->flight.waitingRetry = false;
        live->flight.serial = ++live->serial;
        setFlightRowStatus(*live, statusWaiting());
        readFlightPage(*live, live->flight.row.address);
    });
    return true;
}

void failFlight(Batch& b, const std::string& reason)
{
    if (!b.flight.single)
        ++b.failed;
    setFlightRowReason(b, reason);
    setFlightRowStatus(b, statusFailed());
    b.host.statusText(failureLabelText(reason));
    endFlight(b);
}

// What the engine reports for the task of flight `serial`, carried to the batch's thread.
void onTaskEnded(Batch* b, uint64_t serial, const TaskReport& report)
{
    if (!b || !b->flight.active || b->flight.serial != serial)
        return;
    const TaskOutcome outcome = outcomeOf(report);
    std::string reason = failureReason(report.failure);
    // The engine's hidden file is gone now: renamed into place, or removed.
    if (!b->flight.partialPath.empty() && b->session) {
        QString ignored;
        b->session->dropPartialFile(b->flight.partialPath, &ignored);
    }
    b->flight.partialPath.clear();
    // A name taken while the file came moved it to the next free "(n)".
    if (!report.renamedTo.empty())
        b->flight.fileName = utf8ToAnsi(std::filesystem::path(report.renamedTo).filename().string());
    if (outcome == TaskOutcome::Failed && retryLater(*b, retryFailureOf(report.failure), &reason))
        return;
    if (!b->flight.single) {
        if (outcome == TaskOutcome::Done)
            ++b->done;
        else if (outcome == TaskOutcome::Duplicate)
            ++b->duplicate;
        else if (outcome == TaskOutcome::Failed)
            ++b->failed;
        if (b->running)
            setPace(*b, slowdownAfterRow(b->pace, outcome == TaskOutcome::Done));
    }
    if (outcome == TaskOutcome::Done)
        recordFile(*b, b->flight.page, b->flight.folder, b->flight.fileName);
    const int32_t row = b->flight.single ? -1 : flightRow(*b);
    setFlightRowReason(*b, outcome == TaskOutcome::Failed ? reason : std::string());
    setFlightRowStatus(*b, rowStatusFor(outcome));
    b->host.statusText(outcomeLabelText(outcome, reason));
    const std::string savedPath = ansiToUtf8(b->flight.folder + b->flight.fileName);
    // A file that could not be tagged is saved as it came; the row says why.
    if (outcome == TaskOutcome::Done && b->flight.tagNote && !b->flight.tagNote->empty() && row >= 0) {
        b->rows.setReason(row, utf8ToAnsi(*b->flight.tagNote));
        saveRow(*b, row);
    }
    const RowRef savedRow = b->flight.row;
    const bool single = b->flight.single;
    endFlight(*b);
    if (outcome == TaskOutcome::Done && (row >= 0 || single)) {
        b->host.fileSaved(row, savedPath);
        if (b->host.makeRingtones())
            convertToRingtone(*b, single ? RowRef{} : savedRow, savedPath);
    }
}

// An iPhone ringtone of a saved file, made beside the queue: the row reads "转换中" meanwhile and
// then its status again; a failure leaves the MP3 as it is and says why on the row.
void convertToRingtone(Batch& b, RowRef row, const std::string& utf8Path)
{
    if (!b.conversions)
        b.conversions = std::make_unique<ConversionQueue>();
    const std::string converting = utf8ToAnsi(kConvertingStatus);
    if (row.index >= 0 && locate(b.rows, row) >= 0) {
        b.rows.setStatus(row.index, converting);
        saveRow(b, row.index);
    }
    const std::string title = row.name.empty() ? std::filesystem::path(utf8Path).stem().string() : ansiToUtf8(row.name);
    b.conversions->add(utf8Path, title,
                       [self = std::weak_ptr<Batch*>(b.self), row, converting](const RingtoneResult& result) mutable {
                           Batch* batch = liveBatch(self);
                           if (!batch || row.index < 0 || locate(batch->rows, row) < 0)
                               return;
                           if (batch->rows.status(row.index) == converting)
                               batch->rows.setStatus(row.index, statusDone());
                           if (!result.made)
                               batch->rows.setReason(row.index, utf8ToAnsi(ringtoneFailureNote(result.reason)));
                           saveRow(*batch, row.index);
                       });
}

void startDownload(Batch& b, const AudioPageResult& page)
{
    const std::string folder = saveFolderPath(b.host.saveDirText());
    std::error_code error;
    std::filesystem::create_directories(ansiToUtf8(folder), error);
    if (error || folder.empty()) {
        failFlight(b, utf8ToAnsi("无法创建保存目录 ") + folder);
        return;
    }
    // A single download without a title is named after its audio address, known only now.
    if (b.flight.fileName.empty() && !decideName(b, fileNameFromAddress(page.audioAddress)))
        return;
    const std::string fileName = b.flight.fileName;
    b.flight.folder = folder;

    const uint64_t serial = ++b.serial;
    b.flight.serial = serial;
    // Filled on the engine's thread before code 4, read after it on the batch's thread.
    auto report = std::make_shared<TaskReport>();
    NotifyCallback notify = [serial, report, totalLength = b.totalLength, engine = &b.engine,
                             self = std::weak_ptr<Batch*>(b.self), baseName = b.flight.baseName](
                                int32_t code, int64_t, int64_t value, int64_t extra, DownloadTask* task) -> int32_t {
        switch (code) {
        case kEventFileExists: {
            // The name was free when it was decided: someone took it since. The file moves to
            // the next free "(n)"; the one already there stays untouched.
            const int32_t answer = task ? answerNameTaken(task, baseName) : kGiveUp;
            if (answer == kHandlerRenamed)
                report->renamedTo = task->localPath;
            else
                report->fileExisted = true;
            return answer;
        }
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
    b.downloadTask.connections = b.config.connections;
    // Tags go in once the file is whole and before it takes its name: no program ever sees it
    // half tagged. Set or cleared for each task, as the task record is reused.
    b.flight.tagNote = std::make_shared<std::string>();
    if (b.host.tagFiles()) {
        const std::string title = b.flight.single ? std::filesystem::path(ansiToUtf8(fileName)).stem().string()
                                                  : ansiToUtf8(b.flight.row.name);
        const std::string album = b.albumName && !b.flight.single ? ansiToUtf8(b.albumName()) : std::string();
        b.downloadTask.fileFinishedCallback =
            makeTagHook({title, album, ansiToUtf8(page.pageAddress)}, b.flight.tagNote);
    } else {
        b.downloadTask.fileFinishedCallback = {};
    }
    // The session keeps the hidden file's name, so a continued run removes exactly its own.
    b.downloadTask.partialFileCallback = [serial, self = std::weak_ptr<Batch*>(b.self)](const std::string& path) {
        runOnUiThread([serial, self, path] {
            Batch* batch = liveBatch(self);
            if (!batch || batch->flight.serial != serial)
                return;
            batch->flight.partialPath = path;
            if (batch->session) {
                QString ignored;
                batch->session->addPartialFile(path, &ignored);
            }
        });
    };
    if (!addTask(b.engine, b.downloadTask)) {
        failFlight(b, utf8ToAnsi("无法开始下载 ") + page.audioAddress);
        return;
    }
    b.flight.downloading = true;
    setFlightRowStatus(b, statusDownloading());
    b.speed.start();
    b.timers.progress.setPeriod(kProgressPeriodMs);
    b.timers.speed.setPeriod(kSpeedPeriodMs);
    b.host.currentSound(currentNameText(fileName));
}

void onPageRead(Batch& b, uint64_t flightId, const AudioPageResult& result)
{
    if (!b.flight.active || b.flight.serial != flightId)
        return;
    if (!result.found) {
        // A page that timed out, was refused or answered "busy" passes like a file's failure
        // does; a page without an audio address stays final.
        std::string reason = result.reason;
        if (!retryLater(b, retryFailureOf(result), &reason))
            failFlight(b, reason);
        return;
    }
    startDownload(b, result);
}

void readFlightPage(Batch& b, const std::string& address)
{
    const uint64_t flightId = b.flight.serial;
    b.pages.read(address, [self = std::weak_ptr<Batch*>(b.self), flightId](const AudioPageResult& result) {
        if (Batch* batch = liveBatch(self))
            onPageRead(*batch, flightId, result);
    });
}

// The one name the flight's file takes, decided from its raw name before its page is loaded:
// the safe form, or "name (2).mp3" when another sound holds it. A sound saved before is a
// duplicate without a page load. False when the flight is settled without a request.
bool decideName(Batch& b, const std::string& rawFileName)
{
    const std::string folder = saveFolderPath(b.host.saveDirText());
    const NameDecision decision =
        decideFileName(recordOf(b), b.flight.page, folder, rawFileName, b.host.skipRecorded());
    b.flight.baseName = decision.baseName;
    b.flight.fileName = decision.fileName;
    switch (decision.action) {
    case RowAction::Download:
        return true;
    case RowAction::DownloadBeside:
        if (!decision.noFreeName)
            return true;
        failFlight(b, utf8ToAnsi("同名文件太多"));
        return false;
    case RowAction::Duplicate:
    case RowAction::SkipRecorded:
        if (!b.flight.single)
            ++b.duplicate;
        setFlightRowStatus(b, statusDuplicate());
        b.host.statusText(duplicateLabelText());
        endFlight(b);
        return false;
    }
    return true;
}

void startRow(Batch& b, int32_t row)
{
    RowRef ref{row, b.rows.name(row), b.rows.address(row)};
    b.last = ref;
    b.currentRow = row;
    const Clock::time_point previousStart = b.lastStart;
    b.lastStart = Clock::now();
    b.timers.queue.setPeriod(b.intervalMs);

    b.flight = Flight{};
    b.flight.active = true;
    b.flight.row = ref;
    b.flight.serial = ++b.serial;
    b.rows.setReason(row, std::string());
    b.flight.page = ref.address;
    b.host.singleAvailable(false);
    b.host.rowStarted(row);
    if (decideName(b, ref.name.empty() ? fileNameFromAddress(ref.address) : batchFileNameFor(ref.name))) {
        // While its page is read the row reads "等待下载", whatever an earlier run left (a failed
        // row run again), and so it is saved: a run cut short goes on with it.
        if (b.rows.status(row) != statusWaiting()) {
            b.rows.setStatus(row, statusWaiting());
            saveRow(b, row);
        }
        readFlightPage(b, ref.address);
        return;
    }
    // Settled without a request: the interval is politeness towards the site, and none was
    // made, so the next row comes as soon as the last request's interval allows.
    b.lastStart = previousStart;
    paceNextRow(b);
}

void endRun(Batch& b)
{
    b.running = false;
    b.onlyFailed = false;
    b.fresh = true;
    b.currentRow = 0;
    b.host.runningChanged(false);
    b.timers.queue.setPeriod(0);
    b.timers.speed.setPeriod(0);
    // Nothing is moving any more; the last figure would read as a transfer still running.
    b.speed.clear();
    b.host.speedText(speedLabelText("0"));
    b.host.statusText(runSummaryText(b.done, b.duplicate, b.failed));
    saveSession(b);
    b.host.problem(BatchProblem::Slowdown, std::string());
    b.host.runEnded(b.done, b.duplicate, b.failed);
}

int32_t rowAfterLast(Batch& b)
{
    if (b.fresh)
        return 0;
    const int32_t at = locate(b.rows, b.last);
    if (at >= 0)
        return at + 1;
    // The row itself was deleted: the one that moved into its place comes next.
    return std::min(b.last.index, b.rows.rowCount());
}

int32_t nextRow(Batch& b)
{
    int32_t row = rowAfterLast(b);
    const int32_t count = b.rows.rowCount();
    if (b.onlyFailed) {
        while (row < count && b.rows.status(row) != statusFailed())
            ++row;
    }
    return row;
}

bool anyFailed(const BatchRows& rows)
{
    for (int32_t row = 0; row < rows.rowCount(); ++row)
        if (rows.status(row) == statusFailed())
            return true;
    return false;
}

// Starts a run over all rows or the failed ones. A fresh run starts its first row at once;
// `first` puts a continued run's first row in place of the list's.
void startRun(Batch& b, bool onlyFailed, std::optional<int32_t> first = std::nullopt, int32_t savedIntervalMs = 0)
{
    if (savedIntervalMs >= 1000)
        b.host.intervalInForce(savedIntervalMs / 1000);
    const std::string intervalText = b.host.intervalText();
    const std::optional<int32_t> seconds =
        savedIntervalMs >= 1000 ? std::optional<int32_t>(savedIntervalMs / 1000) : queueIntervalSeconds(intervalText);
    if (!seconds) {
        b.host.message(intervalInvalidText());
        return;
    }
    if (b.rows.rowCount() == 0) {
        b.host.statusText(emptyListText());
        return;
    }
    b.intervalMs = *seconds * 1000;
    b.askedIntervalMs = b.intervalMs;
    b.running = true;
    b.onlyFailed = onlyFailed;
    setPace(b, startSlowdown(b.intervalMs));
    // The list as the run starts, with its mode and interval: a run cut short during its first
    // row is not lost.
    saveSession(b);
    // A run tries the record again, so a record that could not be opened is not off for good.
    if (!b.record || !b.record->isOpen())
        b.recordTried = false;
    b.host.speedText(speedLabelText("0"));
    b.host.runningChanged(true);
    // Said in the status line, not in a box: a box would hold the window while the batch
    // runs behind it, with stop and close out of reach.
    b.host.statusText(startMessageText(savedIntervalMs >= 1000 ? std::to_string(*seconds) : intervalText));
    b.timers.queue.setPeriod(b.intervalMs);
    // The interval paces the requests of a run: a new run's first request waits for none.
    if (first || b.fresh)
        b.lastStart = Clock::time_point{};
    if (first) {
        // A continued run goes on where it stopped, at once.
        b.done = b.duplicate = b.failed = 0;
        b.fresh = *first <= 0;
        if (*first > 0)
            b.last = RowRef{*first - 1, b.rows.name(*first - 1), b.rows.address(*first - 1)};
    } else if (b.fresh) {
        b.done = b.duplicate = b.failed = 0;
    } else {
        return;  // a resumed run: its next row comes one interval on
    }
    if (b.flight.active)
        return;
    // A continued run starts with the row it stopped at, whatever the mode: that row was in
    // flight and reads "等待下载" again.
    const QueueTick tick = decideQueueTick(false, first ? *first : nextRow(b), b.rows.rowCount());
    b.fresh = false;
    if (tick.step == QueueStep::End)
        endRun(b);
    else
        startRow(b, tick.row);
}

}  // namespace

Batch::Batch(DownloadEngine& engine, BatchRows& rows, BatchHost& host, BatchTimers timers, SoundPageSource& pages,
             BatchConfig config)
    : engine(engine), rows(rows), host(host), timers(timers), pages(pages), config(std::move(config))
{ }

Batch::~Batch() = default;

void Batch::start()
{
    startRun(*this, false);
}

void Batch::retryFailed()
{
    if (running || flight.active) {
        host.statusText(busyText());
        return;
    }
    if (!anyFailed(rows)) {
        host.statusText(utf8ToAnsi("没有下载失败的铃声"));
        return;
    }
    fresh = true;
    startRun(*this, true);
}

void Batch::stop()
{
    running = false;
    timers.queue.setPeriod(0);
    timers.speed.setPeriod(0);
    timers.progress.setPeriod(0);
    host.runningChanged(false);
    // Nothing is moving: the speed line shows a speed, never a status, and nothing is paced.
    speed.clear();
    host.speedText(speedLabelText("0"));
    host.problem(BatchProblem::Slowdown, std::string());
    // A row waiting to be tried again is given up now, so no request leaves after Stop; it
    // reads "等待下载" again and the next start begins with it.
    if (flight.active && flight.waitingRetry)
        giveBackFlight(*this);
}

bool Batch::startSingle(const std::string& address)
{
    if (flight.active) {
        host.statusText(busyText());
        return false;
    }
    flight = Flight{};
    flight.active = true;
    flight.single = true;
    flight.page = address;
    flight.serial = ++serial;
    host.singleAvailable(false);
    host.rowStarted(-1);
    host.statusText(utf8ToAnsi("下载状态：正在读取铃声页面"));
    const uint64_t flightId = flight.serial;
    // The title comes from the page as the site serves it; the audio address from the page
    // as the browser runs it.
    fetchInBackground(
        singlePage, address, [self = std::weak_ptr<Batch*>(this->self), flightId, address](const PageFetch& page) {
            Batch* live = liveBatch(self);
            if (!live)
                return;
            Batch& batch = *live;
            if (!batch.flight.active || batch.flight.serial != flightId)
                return;
            // The name travels with the flight, so no later batch row can pick it up. The same
            // record rules as a row: a sound saved before is not fetched again, and a name
            // another sound holds becomes "name (2).mp3". Without a title the audio address
            // names it, once the page gave it.
            const std::string title = page.ok ? singleFileNameFromPage(utf8ToAnsi(page.body)) : std::string();
            batch.flight.fileName.clear();
            if (!title.empty() && title != ".mp3" && !decideName(batch, title))
                return;
            readFlightPage(batch, address);
        });
    return true;
}

void Batch::queueTick()
{
    if (!running) {
        timers.queue.setPeriod(0);
        return;
    }
    const QueueTick tick = decideQueueTick(flight.active, nextRow(*this), rows.rowCount());
    if (tick.step == QueueStep::Hold) {
        if (timers.queue.period() != intervalMs)
            timers.queue.setPeriod(intervalMs);
        return;
    }
    fresh = false;
    if (tick.step == QueueStep::End) {
        // Ringtones still being made: the run ends with them.
        if (conversionsPending() > 0) {
            timers.queue.setPeriod(200);
            return;
        }
        endRun(*this);
        return;
    }
    startRow(*this, tick.row);
}

void Batch::progressTick()
{
    const int32_t doneBytes = doneLength(engine);
    barPosition = rf::progressPosition(doneBytes, *totalLength);
    host.progress(barPosition, doneBytes, *totalLength);
    if (barPosition >= 100) {
        barPosition = 0;
        host.progress(0, doneBytes, *totalLength);
        timers.progress.setPeriod(0);
    }
}

void Batch::speedTick()
{
    const int64_t now = nowMs();
    speed.add(now, downloadSpeed(engine));
    const std::string figure = speedFigure(speed.bytesPerSecond(now));
    host.speedText(speedLabelText(figure));
    if (figure == "0" || !flight.downloading || flight.single)
        return;
    const int32_t row = flightRow(*this);
    if (row >= 0)
        host.statusText(downloadingRowText(rows.number(row)));
}

int Batch::conversionsPending() const
{
    return conversions ? conversions->pending() : 0;
}

void Batch::listReplaced()
{
    fresh = true;
    currentRow = 0;
}

std::optional<std::pair<BatchSession, int32_t>> Batch::openSession(const QString& folder)
{
    auto store = std::make_unique<BatchSessionStore>(folder);
    const BatchSessionStore::LockStatus lock = store->lock();
    if (lock != BatchSessionStore::LockStatus::Locked) {
        // The other instance's session is left alone; this one keeps none.
        host.statusText(lock == BatchSessionStore::LockStatus::HeldByAnother
                            ? utf8ToAnsi("另一个程序正在使用批量下载进度，本窗口不保存进度")
                            : utf8ToAnsi("批量下载进度无法保存"));
        if (lock == BatchSessionStore::LockStatus::Failed)
            host.problem(BatchProblem::Session,
                         utf8ToAnsi("批量下载进度无法保存：") + utf8ToAnsi(store->lockPath().toStdString()));
        return std::nullopt;
    }
    BatchSessionStore::LoadResult loaded = store->load();
    session = std::move(store);
    if (loaded.status == BatchSessionStore::LoadStatus::SetAside) {
        host.problem(BatchProblem::Session, sessionSetAsideText(loaded.problem, loaded.setAsidePath));
        return std::nullopt;
    }
    if (loaded.status != BatchSessionStore::LoadStatus::Loaded)
        return std::nullopt;
    const std::optional<int32_t> first = firstRowNotDone(loaded.session);
    if (!first)
        return std::nullopt;
    // A row that was in flight or waiting for its retry when the program ended starts over,
    // whether or not the run is continued: no status of a run that is over stays behind.
    for (SessionRow& row : loaded.session.rows) {
        // Its file was saved; only its ringtone was cut short.
        if (row.status == utf8ToAnsi(kConvertingStatus))
            row.status = statusDone();
        if (row.status != statusDone() && row.status != statusDuplicate() && row.status != statusFailed())
            row.status = statusWaiting();
    }
    rows.replaceAll(loaded.session.rows);
    listReplaced();
    savedRun = loaded.session.run;
    savedPartials = std::move(loaded.partialFiles);
    // The list is saved as it now reads, so a status left by the run that stopped is gone
    // whatever the user answers.
    saveSession(*this);
    return std::make_pair(std::move(loaded.session), *first);
}

void Batch::continueSession(int32_t firstRow)
{
    // Exactly the hidden files this session's downloads made: nothing else in the save folder
    // is touched, whatever its name.
    removeSessionPartialFiles(savedPartials);
    if (session) {
        QString ignored;
        for (const std::string& path : savedPartials)
            session->dropPartialFile(path, &ignored);
    }
    savedPartials.clear();
    startRun(*this, savedRun.mode == RunMode::FailedOnly, std::clamp(firstRow, 0, rows.rowCount()),
             savedRun.intervalMs);
}

void Batch::discardSession()
{
    QString error;
    if (session && !session->clear(&error))
        host.statusText(utf8ToAnsi("批量下载进度无法删除：") + utf8ToAnsi(error.toStdString()));
}

std::string Batch::savedFileOfRow(int32_t row)
{
    if (row < 0 || row >= rows.rowCount())
        return {};
    const std::string page = rows.address(row);
    std::error_code ignored;
    if (DownloadRecord* rec = recordOf(*this)) {
        for (const std::string& file : rec->filesOf(page)) {
            const std::string path = ansiToUtf8(file);
            if (std::filesystem::is_regular_file(path, ignored))
                return path;
        }
    }
    const std::string path = rowFilePath(host.saveDirText(), rows.name(row), page);
    return std::filesystem::is_regular_file(path, ignored) ? path : std::string();
}

}  // namespace rf
