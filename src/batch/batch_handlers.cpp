#include "batch_handlers.h"

#include <QPointer>
#include <QWebEngineProfile>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/app_state.h"
#include "app/background_fetch.h"
#include "app/handler_gate.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/ui_dispatch.h"
#include "batch/batch_queue.h"
#include "batch/progress_display.h"
#include "batch/single_download.h"
#include "browser/html_view.h"
#include "download/download_engine.h"
#include "player/audio_page_reader.h"
#include "player/audio_source.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;

enum Key { kStart = 1, kStop, kSingle, kResolve, kProgress, kSpeed, kQueue };

constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kStatusColumn = 3;
constexpr int kProgressPeriodMs = 30;
constexpr int kSpeedPeriodMs = 100;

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
    uint64_t serial = 0;
};

struct Batch {
    QPointer<MainWindow> window;
    bool running = false;
    bool fresh = true;           // the next run starts at the first row
    RowRef last;                 // the row started last in this run
    int32_t writtenCurrentRow = 0;
    int32_t intervalMs = 0;
    Clock::time_point lastStart;
    Flight flight;
    uint64_t serial = 0;
    int done = 0, duplicate = 0, failed = 0;
    SpeedAverage speed;
    FetchSlot singlePage;
    std::unique_ptr<AudioPageReader> reader;
};

std::unique_ptr<Batch>& batchSlot()
{
    static std::unique_ptr<Batch> batch;
    return batch;
}

// The batch of `window`; a new window (tests open several in turn) starts afresh.
Batch& batchOf(MainWindow& window)
{
    std::unique_ptr<Batch>& slot = batchSlot();
    if (!slot || slot->window != &window) {
        slot = std::make_unique<Batch>();
        slot->window = &window;
        slot->reader = std::make_unique<AudioPageReader>(window.pageView, window.resolveTimer);
        QObject::connect(&window, &QObject::destroyed, [] { batchSlot().reset(); });
    }
    return *slot;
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
void onTaskEnded(uint64_t serial, const TaskReport& report)
{
    Batch* b = batchSlot().get();
    if (!b || !b->window || !b->flight.active || b->flight.serial != serial)
        return;
    MainWindow& window = *b->window;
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
    window.statusLabel.setCaption(outcomeLabelText(outcome, failureReason(report.message)));
    endFlight(window, *b);
}

std::string browserUserAgent()
{
    return utf8ToAnsi(QWebEngineProfile::defaultProfile()->httpUserAgent().trimmed().toStdString());
}

void startDownload(MainWindow& window, Batch& b, const AudioPageResult& page)
{
    AppState& state = appState();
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
    NotifyCallback notify = [serial, report](int32_t code, int64_t, int64_t value, int64_t,
                                             DownloadTask*) -> int32_t {
        switch (code) {
        case kEventFileExists:
            report->fileExisted = true;
            return kGiveUp;  // the file already there stays untouched
        case kEventFileSize:
            appState().totalLength = double(value);
            return 0;
        case kEventTransferFailed:
            report->failed = true;
            return 0;
        case kEventTaskEnded: {
            // Bytes that came after the last speed tick; the engine stops counting once
            // this handler returns, and a short file may come whole between two ticks.
            const int64_t tail = downloadSpeed(*appState().downloadEngine);
            runOnUiThread([serial, report, tail] {
                if (Batch* batch = batchSlot().get(); batch && batch->flight.serial == serial)
                    batch->speed.finish(nowMs(), tail);
                onTaskEnded(serial, *report);
            });
            return 0;
        }
        default:
            return 0;
        }
    };
    MessageCallback message = [report](const std::string& text) { report->message = text; };

    state.audioSource = page.audioAddress;
    state.totalLength = 0.0;  // the previous file's size says nothing about this one
    fillDownloadTask(state.downloadTask.get(),
                     {page.audioAddress, folder, fileName, page.pageAddress, browserUserAgent()},
                     std::move(notify), std::move(message));
    if (!addTask(*state.downloadEngine, *state.downloadTask)) {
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

void onPageRead(MainWindow& window, uint64_t flightId, const AudioPageResult& result)
{
    Batch& b = batchOf(window);
    if (!b.flight.active || b.flight.serial != flightId)
        return;
    if (!result.found) {
        failFlight(window, b, result.reason);
        return;
    }
    startDownload(window, b, result);
}

void readFlightPage(MainWindow& window, Batch& b, const std::string& address)
{
    const uint64_t flightId = b.flight.serial;
    QPointer<MainWindow> target(&window);
    b.reader->read(address, [target, flightId](const AudioPageResult& result) {
        if (target)
            onPageRead(*target, flightId, result);
    });
}

void startRow(MainWindow& window, Batch& b, int32_t row)
{
    AppState& state = appState();
    RowRef ref{row, window.soundList.cell(row, kNameColumn), window.soundList.cell(row, kAddressColumn)};
    b.last = ref;
    state.currentRow = row;
    b.writtenCurrentRow = row;
    b.lastStart = Clock::now();
    window.queueTimer.setPeriod(b.intervalMs);

    b.flight = Flight{};
    b.flight.active = true;
    b.flight.row = ref;
    b.flight.serial = ++b.serial;
    state.batchFileName = ref.name.empty() ? fileNameFromAddress(ref.address) : batchFileNameFor(ref.name);
    b.flight.fileName = state.batchFileName;
    window.downloadSingleButton.setEnabled(false);
    readFlightPage(window, b, ref.address);
}

void endRun(MainWindow& window, Batch& b)
{
    b.running = false;
    b.fresh = true;
    appState().currentRow = 0;
    b.writtenCurrentRow = 0;
    window.startButton.setEnabled(true);
    window.queueTimer.setPeriod(0);
    window.speedTimer.setPeriod(0);
    // Nothing is moving any more; the last figure would read as a transfer still running.
    b.speed.clear();
    window.speedLabel.setCaption(speedLabelText("0"));
    window.statusLabel.setCaption(runSummaryText(b.done, b.duplicate, b.failed));
}

// The catalogue sets currentRow to 0 when it puts a new list in place.
void noticeNewList(Batch& b)
{
    if (appState().currentRow != b.writtenCurrentRow) {
        b.fresh = true;
        b.writtenCurrentRow = appState().currentRow;
    }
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

void queueTick(MainWindow& window)
{
    Batch& b = batchOf(window);
    if (!b.running) {
        window.queueTimer.setPeriod(0);
        return;
    }
    noticeNewList(b);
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

void startClicked(MainWindow& window)
{
    Batch& b = batchOf(window);
    const std::string intervalText = window.intervalEdit.text();
    const std::optional<int32_t> seconds = queueIntervalSeconds(intervalText);
    if (!seconds) {
        messageBox(intervalInvalidText());
        return;
    }
    noticeNewList(b);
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

void stopClicked(MainWindow& window)
{
    Batch& b = batchOf(window);
    b.running = false;
    window.queueTimer.setPeriod(0);
    window.speedTimer.setPeriod(0);
    window.progressTimer.setPeriod(0);
    window.startButton.setEnabled(true);
    window.speedLabel.setCaption(waitingForTaskText());
}

void singleClicked(MainWindow& window)
{
    Batch& b = batchOf(window);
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
    QPointer<MainWindow> target(&window);
    // The title comes from the page as the site serves it; the audio address from the page
    // as the browser runs it.
    fetchInBackground(b.singlePage, address, [target, flightId, address](const PageFetch& page) {
        if (!target)
            return;
        Batch& batch = batchOf(*target);
        if (!batch.flight.active || batch.flight.serial != flightId)
            return;
        // The name travels with the flight, so no later batch row can pick it up.
        batch.flight.fileName = page.ok ? singleFileNameFromPage(utf8ToAnsi(page.body)) : std::string();
        readFlightPage(*target, batch, address);
    });
}

void progressTick(MainWindow& window)
{
    AppState& state = appState();
    const int32_t done = doneLength(*state.downloadEngine);
    window.progressBar.setPosition(progressPosition(done, state.totalLength));
    if (window.progressBar.position() == window.progressBar.maximum()) {
        window.progressBar.setPosition(window.progressBar.minimum());
        window.progressTimer.setPeriod(0);
    }
}

void speedTick(MainWindow& window)
{
    Batch& b = batchOf(window);
    AppState& state = appState();
    const int64_t now = nowMs();
    b.speed.add(now, downloadSpeed(*state.downloadEngine));
    state.speedText = speedFigure(b.speed.bytesPerSecond(now));
    window.speedLabel.setCaption(speedLabelText(state.speedText));
    if (state.speedText == "0" || !b.flight.downloading || b.flight.single)
        return;
    const int32_t row = flightRow(window, b);
    if (row >= 0)
        window.statusLabel.setCaption(downloadingRowText(window.soundList.cell(row, 0)));
}

}  // namespace

void onStartButtonClicked(MainWindow& window)
{
    runHandler(kStart, [&window] { startClicked(window); });
}

void onStopButtonClicked(MainWindow& window)
{
    runHandler(kStop, [&window] { stopClicked(window); });
}

void onDownloadSingleButtonClicked(MainWindow& window)
{
    runHandler(kSingle, [&window] { singleClicked(window); });
}

void onResolveTimerTick(MainWindow& window)
{
    runPageReadingHandler(kResolve, [&window] { batchOf(window).reader->poll(); });
}

void onProgressTimerTick(MainWindow& window)
{
    runHandler(kProgress, [&window] { progressTick(window); });
}

void onSpeedTimerTick(MainWindow& window)
{
    runHandler(kSpeed, [&window] { speedTick(window); });
}

void onQueueTimerTick(MainWindow& window)
{
    runHandler(kQueue, [&window] { queueTick(window); });
}

}  // namespace rf
