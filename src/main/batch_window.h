#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QString>

#include "batch/batch.h"

namespace rf {

class MainWindow;
class AudioPageReader;
class TimerControl;

// A timer of the window driven by the batch.
class WindowTimer : public BatchTimer {
public:
    explicit WindowTimer(TimerControl& timer) : m_timer(timer) { }
    void setPeriod(int milliseconds) override;
    int period() const override;

private:
    TimerControl& m_timer;
};

// The batch in the window: the sound list is its list, the labels, buttons and progress bar
// show its reports, the hidden page view reads its sound pages.
class BatchWindow : public BatchRows, public BatchHost, public SoundPageSource {
public:
    BatchWindow(MainWindow& window, DownloadEngine& engine, BatchConfig config);
    ~BatchWindow() override;
    BatchWindow(const BatchWindow&) = delete;
    BatchWindow& operator=(const BatchWindow&) = delete;

    Batch& batch() { return *m_batch; }
    MainWindow& window() { return m_window; }
    // Made on first use: pageView is made after the window's first paint.
    AudioPageReader& reader();

    // BatchRows
    int32_t rowCount() const override;
    uint64_t shapeVersion() const override;
    std::string number(int32_t row) const override;
    std::string name(int32_t row) const override;
    std::string address(int32_t row) const override;
    std::string status(int32_t row) const override;
    std::string reason(int32_t row) const override;
    void setStatus(int32_t row, const std::string& status) override;
    void setReason(int32_t row, const std::string& reason) override;
    void replaceAll(const std::vector<SessionRow>& rows) override;

    // BatchHost
    std::string intervalText() const override;
    std::string saveDirText() const override;
    bool skipRecorded() const override;
    void intervalInForce(int32_t seconds) override;
    bool tagFiles() const override;
    bool makeRingtones() const override;
    void statusText(const std::string& text) override;
    void currentSound(const std::string& caption) override;
    void speedText(const std::string& caption) override;
    void progress(int32_t position, int64_t doneBytes, double totalBytes) override;
    void runningChanged(bool running) override;
    void singleAvailable(bool available) override;
    void message(const std::string& text) override;
    void problem(BatchProblem which, const std::string& text) override;
    void runEnded(int done, int duplicate, int failed) override;

    // SoundPageSource
    void read(const std::string& ansiAddress, Done done) override;
    void cancel() override;

private:
    void showProblems();

    MainWindow& m_window;
    WindowTimer m_queueTimer;
    WindowTimer m_progressTimer;
    WindowTimer m_speedTimer;
    std::unique_ptr<AudioPageReader> m_reader;
    std::map<BatchProblem, std::string> m_problems;
    std::unique_ptr<Batch> m_batch;
};

// The window's handlers of the batch.
void onStartButtonClicked(BatchWindow& batch);
void onStopButtonClicked(BatchWindow& batch);
// The sound list's "retry failed" command: a run over only the rows that failed, in order.
void onRetryFailedSelected(BatchWindow& batch);
void onDownloadSingleButtonClicked(BatchWindow& batch);
void onResolveTimerTick(BatchWindow& batch);
void onProgressTimerTick(BatchWindow& batch);
void onSpeedTimerTick(BatchWindow& batch);
void onQueueTimerTick(BatchWindow& batch);

}  // namespace rf
