#include "download_hooks.h"

#include <QMenu>
#include <QPointer>
#include <functional>
#include <vector>
#include <chrono>
#include <thread>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/ui_dispatch.h"
#include "browser/browser_document.h"
#include "browser/html_view.h"
#include "browser/player_view.h"
#include "batch/batch_queue.h"
#include "download/download_engine.h"
#include "batch/progress_display.h"
#include "batch/single_download.h"
#include "player/audio_source.h"
#include "player/playback.h"
#include "web/codepage.h"
#include "web/http_request.h"

namespace rf {
namespace {

constexpr int kStatusColumn = 3;
constexpr int kResolvePeriodMs = 2000;
constexpr int kPlayPeriodMs = 3000;
constexpr int kProgressPeriodMs = 30;
constexpr int kSpeedPeriodMs = 100;

// The window the engine's notifications write to. Only touched on the window's thread, so
// a notification arriving while the window goes away finds it null instead of freed.
QPointer<MainWindow>& notifiedWindow()
{
    static QPointer<MainWindow> window;
    return window;
}

// True once the task last handed to the engine has reported its end (code 4). Between that
// report and the engine freeing itself, a speed tick can still count the last bytes; it must
// not mark the row "正在下载" again over "下载完成", or the queue would hold there for good.
// Only touched on the window's thread.
bool& taskEnded()
{
    static bool ended = true;
    return ended;
}

int32_t onDownloadEvent(int32_t code, int64_t /*item*/, int64_t value, int64_t /*extra*/,
                        DownloadTask* /*task*/)
{
    AppState& state = appState();
    if (code == kEventFileSize) {
        state.totalLength = double(value);
        return 0;
    }
    if (code != kEventTransferFailed && code != kEventTaskEnded)
        return decideDownloadEvent(code, value, {}).answer;
    // The row and label writes run on the window's thread while this engine thread waits;
    // once the window is closing they are dropped.
    runOnUiThread([code, value, &state] {
        MainWindow* window = notifiedWindow().data();
        if (!window)
            return;
        const int row = state.currentRow;
        const std::string status =
            downloadEventReadsRow(code) ? window->soundList.cell(row, kStatusColumn) : std::string();
        const DownloadEventAction action = decideDownloadEvent(code, value, status);
        if (code == kEventTaskEnded)
            taskEnded() = true;
        if (action.rowStatus)
            window->soundList.setCell(row, kStatusColumn, *action.rowStatus);
        if (action.statusLabel)
            window->statusLabel.setCaption(*action.statusLabel);
    });
    return 0;
}

// A handler that reads pageView waits for the page in a nested event loop. Handlers that
// fire meanwhile run right after it instead of in the middle of it, so each handler still
// sees and leaves the window as one step (a queue tick inside a resolution would otherwise
// move currentRow between reading the page and naming its file).
enum class Handler { Start, Stop, Single, Menu, Play, Delete, Clear, Resolve, PlayTick, Progress, Speed, Queue };

struct HandlerGate {
    bool readingPage = false;
    std::vector<std::pair<Handler, std::function<void()>>> deferred;
};

HandlerGate& gate()
{
    static HandlerGate instance;
    return instance;
}

void runHandler(Handler which, std::function<void()> body)
{
    HandlerGate& g = gate();
    if (g.readingPage) {
        for (const auto& entry : g.deferred) {
            if (entry.first == which)
                return;  // a timer that ticked twice during the wait runs once
        }
        g.deferred.emplace_back(which, std::move(body));
        return;
    }
    body();
}

// Runs a handler that reads pageView, then whatever was deferred while it waited.
void runPageReadingHandler(Handler which, std::function<void()> body)
{
    HandlerGate& g = gate();
    if (g.readingPage) {
        runHandler(which, [which, body] { runPageReadingHandler(which, body); });
        return;
    }
    g.readingPage = true;
    body();
    g.readingPage = false;
    while (!g.deferred.empty()) {
        auto next = std::move(g.deferred.front());
        g.deferred.erase(g.deferred.begin());
        next.second();
    }
}

// Reads the outerHTML of pageView's document; empty while there is none.
std::string pageViewMarkup(MainWindow& window)
{
    BrowserDocument document;
    document.attach(std::nullopt, windowHandle(window.pageView));
    std::string text = document.documentText("outerHTML");
    document.destroy();
    return text;
}

// The name of the row whose page loadRowPage last loaded. The queue may move currentRow on
// (or back to 1 at the end of the list) before that page is read; the file is named after
// the sound it holds, not after whichever row is current by then.
std::string& loadedRowName()
{
    static std::string name;
    return name;
}

void loadRowPage(MainWindow& window)
{
    const int32_t row = appState().currentRow;
    loadedRowName() = window.soundList.cell(row, 1);
    window.pageView->navigate(window.soundList.cell(row, 2));
    window.resolveTimer.setPeriod(kResolvePeriodMs);
}

void startDownload(MainWindow& window, const std::string& address, const std::string& fileName)
{
    AppState& state = appState();
    notifiedWindow() = &window;
    fillDownloadTask(state.downloadTask.get(), address, window.saveDirEdit.text(), fileName,
                     onDownloadEvent);
    if (addTask(*state.downloadEngine, *state.downloadTask))
        taskEnded() = false;
    window.progressTimer.setPeriod(kProgressPeriodMs);
    window.speedTimer.setPeriod(kSpeedPeriodMs);
    window.currentNameLabel.setCaption(currentNameText(fileName));
}

void startClicked(MainWindow& window)
{
    if (appState().currentRow == 0) {
        loadRowPage(window);
        // The pause handles no events: the page loads in the browser's own processes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    window.speedLabel.setCaption(loadingDownloaderText());
    window.startButton.setEnabled(false);
    messageBox(startMessageText(window.intervalEdit.text()));
    window.queueTimer.setPeriod(queueIntervalMs(window.intervalEdit.text()));
}

void queueTick(MainWindow& window)
{
    AppState& state = appState();
    const int32_t row = state.currentRow;
    const QueueTick tick = decideQueueTick(window.soundList.cell(row, kStatusColumn), row,
                                           window.soundList.rowCount());
    if (tick.step == QueueStep::Hold)
        return;
    state.currentRow = tick.currentRow;
    if (tick.step == QueueStep::End) {
        window.startButton.setEnabled(true);
        window.queueTimer.setPeriod(0);
        window.speedTimer.setPeriod(0);
        return;
    }
    loadRowPage(window);
}

void stopClicked(MainWindow& window)
{
    window.queueTimer.setPeriod(0);
    window.speedTimer.setPeriod(0);
    window.progressTimer.setPeriod(0);
    window.startButton.setEnabled(true);
    window.speedLabel.setCaption(waitingForTaskText());
}

void resolveTick(MainWindow& window)
{
    const std::string markup = pageViewMarkup(window);
    if (markup.empty())
        return;
    AppState& state = appState();
    state.batchFileName = batchFileNameFor(loadedRowName());
    state.audioSource = cutAudioSource(markup);
    const std::string fileName = chooseFileName(&state.singleFileName, state.batchFileName);
    startDownload(window, state.audioSource, fileName);
    window.resolveTimer.setPeriod(0);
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
    AppState& state = appState();
    state.speedText = speedFigure(downloadSpeed(*state.downloadEngine));
    window.speedLabel.setCaption(speedLabelText(state.speedText));
    if (state.speedText == "0" || taskEnded())
        return;
    const int32_t row = state.currentRow;
    window.statusLabel.setCaption(downloadingRowText(window.soundList.cell(row, 0)));
    window.soundList.setCell(row, kStatusColumn, statusDownloading());
}

void singleClicked(MainWindow& window)
{
    if (singleDownloadAsks(window.soundList.rowCount())) {
        if (messageBox(singleDownloadQuestion(), singleDownloadQuestionTitle(),
                       MessageButtons::YesNo)
            != kAnswerYes)
            return;
        window.soundList.deleteAll();
    }
    const std::string address = window.singleUrlEdit.text();
    const std::string page = utf8ToAnsi(fetchPage(address));
    window.pageView->navigate(address);
    AppState& state = appState();
    state.singleFileName = singleFileNameFromPage(page);
    window.resolveTimer.setPeriod(kResolvePeriodMs);
}

void menuRequested(MainWindow& window, const QPoint& globalPos)
{
    window.soundMenu->popup(globalPos);
}

void playSelected(MainWindow& window)
{
    const std::string address = window.soundList.cell(window.soundList.selection(), 2);
    window.pageView->navigate(address);
    window.playTimer.setPeriod(kPlayPeriodMs);
    appState().audioSource.clear();
}

void playTick(MainWindow& window)
{
    const std::string markup = pageViewMarkup(window);
    if (markup.empty())
        return;
    AppState& state = appState();
    state.audioSource = cutAudioSource(markup);
    window.playerView->navigate(playerAddress(appConfig().vendorBase, state.audioSource));
    window.playTimer.setPeriod(0);
}

void deleteSelected(MainWindow& window)
{
    window.soundList.deleteRow(window.soundList.selection());
}

void clearSelected(MainWindow& window)
{
    window.soundList.deleteAll();
}

}  // namespace

void onStartButtonClicked(MainWindow& window)
{
    runHandler(Handler::Start, [&window] { startClicked(window); });
}

void onStopButtonClicked(MainWindow& window)
{
    runHandler(Handler::Stop, [&window] { stopClicked(window); });
}

void onDownloadSingleButtonClicked(MainWindow& window)
{
    runHandler(Handler::Single, [&window] { singleClicked(window); });
}

void onSoundListRightButtonPressed(MainWindow& window, const QPoint& globalPos)
{
    runHandler(Handler::Menu, [&window, globalPos] { menuRequested(window, globalPos); });
}

void onPlayMenuItemSelected(MainWindow& window)
{
    runHandler(Handler::Play, [&window] { playSelected(window); });
}

void onDeleteMenuItemSelected(MainWindow& window)
{
    runHandler(Handler::Delete, [&window] { deleteSelected(window); });
}

void onClearMenuItemSelected(MainWindow& window)
{
    runHandler(Handler::Clear, [&window] { clearSelected(window); });
}

void onResolveTimerTick(MainWindow& window)
{
    runPageReadingHandler(Handler::Resolve, [&window] { resolveTick(window); });
}

void onPlayTimerTick(MainWindow& window)
{
    runPageReadingHandler(Handler::PlayTick, [&window] { playTick(window); });
}

void onProgressTimerTick(MainWindow& window)
{
    runHandler(Handler::Progress, [&window] { progressTick(window); });
}

void onSpeedTimerTick(MainWindow& window)
{
    runHandler(Handler::Speed, [&window] { speedTick(window); });
}

void onQueueTimerTick(MainWindow& window)
{
    runHandler(Handler::Queue, [&window] { queueTick(window); });
}

}  // namespace rf
