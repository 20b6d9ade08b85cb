#include "batch_handlers.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/background_fetch.h"
#include "app/handler_gate.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/ui_dispatch.h"
#include "batch/batch.h"
#include "batch/batch_queue.h"
#include "batch/failure_reason.h"
#include "batch/progress_display.h"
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

constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kStatusColumn = 3;
constexpr int kProgressPeriodMs = 30;
constexpr int kSpeedPeriodMs = 100;

Batch* liveBatch(const std::weak_ptr<Batch*>& self)
{
    const std::shared_ptr<Batch*> batch = self.lock();
    return batch ? *batch : nullptr;
}

// Made on first use: pageView is made after the window's first paint.
AudioPageReader& readerOf(Batch& b)
{
    if (!b.reader)
        b.reader = std::make_unique<AudioPageReader>(b.window.pageView, *b.window.resolveTimer.widget());
    return *b.reader;
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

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
    if (b.flight.single || b.flight.row.index < 0)
        return -1;
    const int32_t row = locate(window.soundList, b.flight.row);
    if (row < 0)
        b.flight.row.index = -1;
    return row;
}

void setFlightRowStatus(MainWindow& window, Batch& b, const std::string& status)
{
    const int32_t row = flightRow(window, b);
    if (row >= 0)
        window.soundList.setCell(row, kStatusColumn, status);
}

// The next queue tick comes one interval after the last row started, or at once when that
// has passed already: the interval paces rows, it never adds to a slow row.
void paceNextRow(MainWindow& window, Batch& b)
{
    if (!b.running)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - b.lastStart);
    const int64_t remaining = int64_t(b.intervalMs) - elapsed.count();
    window.queueTimer.setPeriod(int(std::max<int64_t>(remaining, 1)));
}

void endFlight(MainWindow& window, Batch& b)
{
    b.flight.active = false;
    b.flight.downloading = false;
    window.downloadSingleButton.setEnabled(true);
    paceNextRow(window, b);
}

void failFlight(MainWindow& window, Batch& b, const std::string& reason)
{
    if (!b.flight.single)
        ++b.failed;
    setFlightRowStatus(window, b, statusFailed());
    window.statusLabel.setCaption(failureLabelText(reason));
    endFlight(window, b);
}

// What the engine reports for the task of flight `serial`, carried to the window's thread.
void onTaskEnded(Batch* b, uint64_t serial, const TaskReport& report)
{
    if (!b || !b->flight.active || b->flight.serial != serial)
        return;
    MainWindow& window = b->window;
    const TaskOutcome outcome = outcomeOf(report);
    if (!b->flight.single) {
        if (outcome == TaskOutcome::Done)
            ++b->done;
        else if (outcome == TaskOutcome::Duplicate)
            ++b->duplicate;
        else
            ++b->failed;
    }
    setFlightRowStatus(window, *b, rowStatusFor(outcome));
    window.statusLabel.setCaption(outcomeLabelText(outcome, failureReason(report.failure)));
    endFlight(window, *b);
}

void startDownload(MainWindow& window, Batch& b, const AudioPageResult& page)
{
    const std::string folder = saveFolderPath(window.saveDirEdit.text());
    std::error_code error;
    std::filesystem::create_directories(ansiToUtf8(folder), error);
    if (error || folder.empty()) {
        failFlight(window, b, utf8ToAnsi("无法创建保存目录 ") + folder);
        return;
    }
    std::string fileName = b.flight.fileName;
    if (fileName.empty() || fileName == ".mp3")
        fileName = fileNameFromAddress(page.audioAddress);

    const uint64_t serial = ++b.serial;
    b.flight.serial = serial;
    // Filled on the engine's thread before code 4, read after it on the window's thread.
    auto report = std::make_shared<TaskReport>();
    NotifyCallback notify = [serial, report, totalLength = b.totalLength, engine = &b.engine,
                             self = std::weak_ptr<Batch*>(b.self)](int32_t code, int64_t, int64_t value, int64_t,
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
    if (!addTask(b.engine, b.downloadTask)) {
        failFlight(window, b, utf8ToAnsi("无法开始下载 ") + page.audioAddress);
        return;
    }
    b.flight.downloading = true;
    setFlightRowStatus(window, b, statusDownloading());
    b.speed.start();
    window.progressTimer.setPeriod(kProgressPeriodMs);
    window.speedTimer.setPeriod(kSpeedPeriodMs);
    window.currentNameLabel.setCaption(currentNameText(fileName));
}

void onPageRead(Batch& b, uint64_t flightId, const AudioPageResult& result)
{
    MainWindow& window = b.window;
    if (!b.flight.active || b.flight.serial != flightId)
        return;
    if (!result.found) {
        failFlight(window, b, result.reason);
        return;
    }
    startDownload(window, b, result);
}

void readFlightPage(Batch& b, const std::string& address)
{
    const uint64_t flightId = b.flight.serial;
    readerOf(b).read(address, [self = std::weak_ptr<Batch*>(b.self), flightId](const AudioPageResult& result) {
        if (Batch* batch = liveBatch(self))
            onPageRead(*batch, flightId, result);
    });
}

void startRow(MainWindow& window, Batch& b, int32_t row)
{
    RowRef ref{row, window.soundList.cell(row, kNameColumn), window.soundList.cell(row, kAddressColumn)};
    b.last = ref;
    b.currentRow = row;
    b.lastStart = Clock::now();
    window.queueTimer.setPeriod(b.intervalMs);

    b.flight = Flight{};
    b.flight.active = true;
    b.flight.row = ref;
    b.flight.serial = ++b.serial;
    b.flight.fileName = ref.name.empty() ? fileNameFromAddress(ref.address) : batchFileNameFor(ref.name);
    window.downloadSingleButton.setEnabled(false);
    readFlightPage(b, ref.address);
}

void endRun(MainWindow& window, Batch& b)
{
    b.running = false;
    b.fresh = true;
    b.currentRow = 0;
    window.startButton.setEnabled(true);
    window.queueTimer.setPeriod(0);
    window.speedTimer.setPeriod(0);
    // Nothing is moving any more; the last figure would read as a transfer still running.
    b.speed.clear();
    window.speedLabel.setCaption(speedLabelText("0"));
    window.statusLabel.setCaption(runSummaryText(b.done, b.duplicate, b.failed));
}

int32_t nextRow(MainWindow& window, Batch& b)
{
    if (b.fresh)
        return 0;
    const int32_t at = locate(window.soundList, b.last);
    if (at >= 0)
        return at + 1;
    // The row itself was deleted: the one that moved into its place comes next.
    return std::min(b.last.index, window.soundList.rowCount());
}

void queueTick(Batch& b)
{
    MainWindow& window = b.window;
    if (!b.running) {
        window.queueTimer.setPeriod(0);
        return;
    }
    const QueueTick tick = decideQueueTick(b.flight.active, nextRow(window, b), window.soundList.rowCount());
    if (tick.step == QueueStep::Hold) {
        if (window.queueTimer.period() != b.intervalMs)
            window.queueTimer.setPeriod(b.intervalMs);
        return;
    }
    b.fresh = false;
    if (tick.step == QueueStep::End) {
        endRun(window, b);
        return;
    }
    startRow(window, b, tick.row);
}

void startClicked(Batch& b)
{
    MainWindow& window = b.window;
    const std::string intervalText = window.intervalEdit.text();
    const std::optional<int32_t> seconds = queueIntervalSeconds(intervalText);
    if (!seconds) {
        messageBox(intervalInvalidText());
        return;
    }
    if (window.soundList.rowCount() == 0) {
        window.statusLabel.setCaption(emptyListText());
        return;
    }
    b.intervalMs = *seconds * 1000;
    b.running = true;
    if (b.fresh) {
        b.done = b.duplicate = b.failed = 0;
        if (!b.flight.active) {
            b.fresh = false;
            startRow(window, b, 0);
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
        if (messageBox(singleDownloadQuestion(), singleDownloadQuestionTitle(), MessageButtons::YesNo)
            != kAnswerYes)
            return;
        window.soundList.deleteAll();
    }
    if (b.flight.active) {  // a batch row started while the question was open
        window.statusLabel.setCaption(busyText());
        return;
    }
    b.flight = Flight{};
    b.flight.active = true;
    b.flight.single = true;
    b.flight.serial = ++b.serial;
    window.downloadSingleButton.setEnabled(false);
    window.statusLabel.setCaption(utf8ToAnsi("下载状态：正在读取铃声页面"));
    const uint64_t flightId = b.flight.serial;
    // The title comes from the page as the site serves it; the audio address from the page
    // as the browser runs it.
    fetchInBackground(b.singlePage, address, [self = std::weak_ptr<Batch*>(b.self), flightId, address](const PageFetch& page) {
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
    const int32_t done = doneLength(b.engine);
    window.progressBar.setPosition(progressPosition(done, *b.totalLength));
    if (window.progressBar.position() == window.progressBar.maximum()) {
        window.progressBar.setPosition(window.progressBar.minimum());
        window.progressTimer.setPeriod(0);
    }
}

void speedTick(Batch& b)
{
    MainWindow& window = b.window;
    const int64_t now = nowMs();
    b.speed.add(now, downloadSpeed(b.engine));
    const std::string speedText = speedFigure(b.speed.bytesPerSecond(now));
    window.speedLabel.setCaption(speedLabelText(speedText));
    if (speedText == "0" || !b.flight.downloading || b.flight.single)
        return;
    const int32_t row = flightRow(window, b);
    if (row >= 0)
        window.statusLabel.setCaption(downloadingRowText(window.soundList.cell(row, 0)));
}

}  // namespace

Batch::Batch(MainWindow& window, DownloadEngine& engine) : window(window), engine(engine) {}

Batch::~Batch() = default;

void onStartButtonClicked(Batch& batch)
{
    runHandler(HandlerKey::Start, [&batch] { startClicked(batch); });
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
    batch.fresh = true;
    batch.currentRow = 0;
}

}  // namespace rf
