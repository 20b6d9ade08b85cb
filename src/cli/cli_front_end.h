#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>

#include "batch/batch.h"
#include "batch/batch_session.h"

class QWebEnginePage;

namespace rf {

class PageReader;

// A timer of the batch on a QTimer; its ticks call `tick`.
class CliTimer : public BatchTimer {
public:
    explicit CliTimer(std::function<void()> tick);
    void setPeriod(int milliseconds) override;
    int period() const override;

private:
    QTimer m_timer;
};

// How the run is shown.
enum class CliOutput {
    Live,   // a terminal: a live line for the sound in flight, a summary at the end
    Lines,  // one line per sound when it ends
    Json,   // one JSON object per event
    Quiet,  // errors only
};

// Writes what the run does: sounds on `out`, errors and reasons on `err`, all UTF-8.
class CliReport {
public:
    CliReport(CliOutput mode, std::FILE* out, std::FILE* err);

    CliOutput mode() const { return m_mode; }
    void start(int total, const std::string& folder);
    // A sound ended: status is "saved", "duplicate" or "failed".
    void sound(int index, int total, const std::string& status, const std::string& statusText, const std::string& name,
               const std::string& page, const std::string& file, int64_t bytes, const std::string& reason);
    void retry(int index, int total, const std::string& name, const std::string& message);
    void inFlight(int index, int total, const std::string& name);
    void progress(int64_t doneBytes, double totalBytes);
    void listed(const std::string& name, const std::string& page);
    void problem(const std::string& text);
    // A note for the user (standard error; a "note" event in JSON).
    void note(const std::string& text);
    void end(int saved, int duplicate, int failed, int exitCode,
             const std::vector<std::pair<std::string, std::string>>& failures);

private:
    void clearLive();
    void drawLive();
    void json(const std::string& line);

    CliOutput m_mode;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_liveShown = false;
    int m_index = 0, m_total = 0;
    std::string m_name;
    int64_t m_done = 0;
    double m_size = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, int64_t>> m_samples;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// The command line's front end of the batch: its own list of rows, the report as host, and
// a page without a view that reads the sound pages.
class CliFrontEnd : public BatchRows, public BatchHost, public SoundPageSource {
public:
    struct Settings {
        std::string intervalText;  // system text
        std::string saveDir;       // system text, ends with "/"
        bool skipRecorded = false;
        bool tags = false;
        bool m4r = false;
    };
    CliFrontEnd(DownloadEngine& engine, BatchConfig config, Settings settings, CliReport& report);
    ~CliFrontEnd() override;
    CliFrontEnd(const CliFrontEnd&) = delete;
    CliFrontEnd& operator=(const CliFrontEnd&) = delete;

    Batch& batch() { return *m_batch; }
    const std::vector<SessionRow>& rows() const { return m_rows; }
    // Called once the run has ended by itself.
    std::function<void()> ended;

    // BatchRows
    int32_t rowCount() const override;
    uint64_t shapeVersion() const override { return m_shapeVersion; }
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
    bool tagFiles() const override { return m_settings.tags; }
    bool makeRingtones() const override { return m_settings.m4r; }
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
    Settings m_settings;
    CliReport& m_report;
    std::vector<SessionRow> m_rows;
    uint64_t m_shapeVersion = 0;
    int32_t m_pendingRingtoneRow = -1;  // a row whose ringtone just ended
    std::string m_problems[2];
    int32_t m_retryRow = -1;  // the row whose wait the next status text says
    CliTimer m_queueTimer;
    CliTimer m_progressTimer;
    CliTimer m_speedTimer;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<PageReader> m_reader;
    std::unique_ptr<Batch> m_batch;
};

}  // namespace rf
