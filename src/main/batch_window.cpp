/*
 * Connects a Batch to the main window. BatchWindow answers the batch's questions about rows by
 * reading and writing cells of the sound list, and reads its settings from the window's edit and
 * check boxes. It shows the batch's reports in labels, buttons, the progress bar and a problem
 * sign. It owns the Batch, which is built with BatchWindow itself as rows, host and page source,
 * plus three WindowTimer wrappers over the window's timers; the Batch is destroyed first. Sound
 * pages are read through an AudioPageReader made on first demand, and the free handlers pass each
 * window event through runHandler under its own HandlerKey.
 */
#include "batch_window.h"

#include <QLabel>
#include <QTimer>

#include "app/handler_gate.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/timer_control.h"
#include "batch/batch_queue.h"
#include "batch/batch_session.h"
#include "batch/run_notification.h"
#include "batch/single_download.h"
#include "browser/audio_page_reader.h"
#include "browser/html_view.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

// Columns of the sound list. Every cell getter and setter below, and replaceAll, indexes cells
// through these.
constexpr int kNumberColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kStatusColumn = 3;
constexpr int kReasonColumn = 4;  // hidden: why the row failed, its status cell's tooltip

// Starts a one-address download from the single-address box. It is refused while the batch is busy
// or when the text is not an http or https address.
void singleClicked(BatchWindow& bw)
{
    MainWindow& window = bw.window();
    Batch& b = bw.batch();
    if (b.busy()) {
        window.statusLabel.setCaption(busyText());
        return;
    }
    const std::string address = trimText(window.singleUrlEdit.text());
    const std::string lower = toLowerAscii(address);
    if (address.size() <= 8 || !(lower.starts_with("http://") || lower.starts_with("https://"))) {
        messageBox(singleAddressInvalidText());
        return;
    }
    // When singleDownloadAsks says the current row count calls for it, the list is emptied only
    // after a Yes. Any other answer leaves the list and the batch untouched.
    if (singleDownloadAsks(window.soundList.rowCount())) {
        if (messageBox(singleDownloadQuestion(), singleDownloadQuestionTitle(), MessageButtons::YesNo) != kAnswerYes)
            return;
        window.soundList.deleteAll();
    }
    // A batch row that started while the question was open is said busy by the batch.
    b.startSingle(address);
}

}  // namespace

// Forwards the batch's timer settings to the window's TimerControl; the period is kept there, not
// here.
void WindowTimer::setPeriod(int milliseconds)
{
    m_timer.setPeriod(milliseconds);
}

int WindowTimer::period() const
{
    return m_timer.period();
}

// m_batch is declared last, so the three WindowTimer members it is given references to are already
// built when it is constructed.
BatchWindow::BatchWindow(MainWindow& window, DownloadEngine& engine, BatchConfig config)
    : m_window(window),
      m_queueTimer(window.queueTimer),
      m_progressTimer(window.progressTimer),
      m_speedTimer(window.speedTimer),
      m_batch(std::make_unique<Batch>(engine, *this, *this, BatchTimers{m_queueTimer, m_progressTimer, m_speedTimer},
                                      *this, std::move(config)))
{ }

BatchWindow::~BatchWindow()
{
    // The batch goes first: it may still speak to the window while it ends.
    m_batch.reset();
}

AudioPageReader& BatchWindow::reader()
{
    if (!m_reader)
        m_reader = std::make_unique<AudioPageReader>(m_window.pageView, *m_window.resolveTimer.widget());
    return *m_reader;
}

int32_t BatchWindow::rowCount() const
{
    return m_window.soundList.rowCount();
}

uint64_t BatchWindow::shapeVersion() const
{
    return m_window.soundList.shapeVersion();
}

// Every getter returns the cell text exactly as the list stores it; after replaceAll the number
// cell holds "1", "2", ... in saved order.
std::string BatchWindow::number(int32_t row) const
{
    return m_window.soundList.cell(row, kNumberColumn);
}

std::string BatchWindow::name(int32_t row) const
{
    return m_window.soundList.cell(row, kNameColumn);
}

std::string BatchWindow::address(int32_t row) const
{
    return m_window.soundList.cell(row, kAddressColumn);
}

std::string BatchWindow::status(int32_t row) const
{
    return m_window.soundList.cell(row, kStatusColumn);
}

std::string BatchWindow::reason(int32_t row) const
{
    return m_window.soundList.cell(row, kReasonColumn);
}

void BatchWindow::setStatus(int32_t row, const std::string& status)
{
    m_window.soundList.setCell(row, kStatusColumn, status);
}

void BatchWindow::setReason(int32_t row, const std::string& reason)
{
    m_window.soundList.setCell(row, kReasonColumn, reason);
}

// Rebuilds the whole list from saved session rows, numbering them from 1 in the order given.
void BatchWindow::replaceAll(const std::vector<SessionRow>& rows)
{
    ListControl& list = m_window.soundList;
    list.deleteAll();
    int number = 1;
    for (const SessionRow& saved : rows) {
        const int row = list.appendRow();
        // A negative row from appendRow ends the rebuild early; the rows added so far stay in the
        // list.
        if (row < 0)
            break;
        list.setCell(row, kNumberColumn, std::to_string(number++));
        list.setCell(row, kNameColumn, saved.name);
        list.setCell(row, kAddressColumn, saved.address);
        list.setCell(row, kStatusColumn, saved.status);
        list.setCell(row, kReasonColumn, saved.reason);
    }
}

std::string BatchWindow::intervalText() const
{
    return m_window.intervalEdit.text();
}

std::string BatchWindow::saveDirText() const
{
    return m_window.saveDirEdit.text();
}

bool BatchWindow::skipRecorded() const
{
    return m_window.skipRecordedCheck.checked();
}

bool BatchWindow::tagFiles() const
{
    return m_window.tagFilesCheck.checked();
}

bool BatchWindow::makeRingtones() const
{
    return m_window.makeRingtoneCheck.checked();
}

// Writes back the interval the batch actually applies, so that 30 seconds shows as "30" in the
// box.
void BatchWindow::intervalInForce(int32_t seconds)
{
    m_window.intervalEdit.setText(std::to_string(seconds));
}

void BatchWindow::statusText(const std::string& text)
{
    m_window.statusLabel.setCaption(text);
}

void BatchWindow::currentSound(const std::string& caption)
{
    m_window.currentNameLabel.setCaption(caption);
}

void BatchWindow::speedText(const std::string& caption)
{
    m_window.speedLabel.setCaption(caption);
}

// Only the bar position is shown; the byte counts are not used here.
void BatchWindow::progress(int32_t position, int64_t, double)
{
    m_window.progressBar.setPosition(position);
}

// The start button is disabled for as long as a run is going.
void BatchWindow::runningChanged(bool running)
{
    m_window.startButton.setEnabled(!running);
}

void BatchWindow::singleAvailable(bool available)
{
    m_window.downloadSingleButton.setEnabled(available);
}

void BatchWindow::message(const std::string& text)
{
    messageBox(text);
}

// Keeps at most one text per problem kind. An empty text clears that kind and a non-empty text
// sets it.
void BatchWindow::problem(BatchProblem which, const std::string& text)
{
    const auto it = m_problems.find(which);
    // Skips redrawing when nothing would change: clearing a kind that is absent, or setting a kind
    // to the text it already has.
    if (text.empty() ? it == m_problems.end() : (it != m_problems.end() && it->second == text))
        return;
    if (text.empty())
        m_problems.erase(it);
    else
        m_problems[which] = text;
    showProblems();
}

// Each problem stays on the status bar's warning sign until it is over; the status line
// says it once too, where the eye already is.
void BatchWindow::showProblems()
{
    // Without a problem sign nothing is shown, not even on the status line.
    QLabel* sign = m_window.problemIndicator;
    if (!sign)
        return;
    QStringList lines;
    for (const auto& [which, text] : m_problems)
        lines << QString::fromStdString(ansiToUtf8(text));
    sign->setToolTip(lines.join(QLatin1Char('\n')));
    sign->setAccessibleDescription(sign->toolTip());
    sign->setVisible(!lines.isEmpty());
    // The map is ordered by BatchProblem, so with several problems the status line shows the one
    // with the greatest kind, not the latest.
    if (!lines.isEmpty())
        m_window.statusLabel.setCaption(m_problems.rbegin()->second);
}

void BatchWindow::runEnded(int done, int duplicate, int failed)
{
    // Someone looking at the window sees the summary; anyone else is told by the desktop.
    if (!m_window.isActiveWindow())
        notifyRunEnded(done, duplicate, failed);
}

// Goes through reader(), so the first read creates the AudioPageReader.
void BatchWindow::read(const std::string& ansiAddress, Done done)
{
    reader().read(ansiAddress, std::move(done));
}

// Does not go through reader(): cancelling before any read is a no-op and creates nothing.
void BatchWindow::cancel()
{
    if (m_reader)
        m_reader->cancel();
}

void onStartButtonClicked(BatchWindow& batch)
{
    runHandler(HandlerKey::Start, [&batch] { batch.batch().start(); });
}

// Shares HandlerKey::Start with the start button, so a retry and a start are handled under the
// same key.
void onRetryFailedSelected(BatchWindow& batch)
{
    runHandler(HandlerKey::Start, [&batch] { batch.batch().retryFailed(); });
}

void onStopButtonClicked(BatchWindow& batch)
{
    runHandler(HandlerKey::Stop, [&batch] { batch.batch().stop(); });
}

void onDownloadSingleButtonClicked(BatchWindow& batch)
{
    runHandler(HandlerKey::Single, [&batch] { singleClicked(batch); });
}

// Uses runPageReadingHandler rather than runHandler, and polls through reader(), which creates the
// reader on the first tick if none exists yet.
void onResolveTimerTick(BatchWindow& batch)
{
    runPageReadingHandler(HandlerKey::Resolve, [&batch] { batch.reader().poll(); });
}

void onProgressTimerTick(BatchWindow& batch)
{
    runHandler(HandlerKey::Progress, [&batch] { batch.batch().progressTick(); });
}

void onSpeedTimerTick(BatchWindow& batch)
{
    runHandler(HandlerKey::Speed, [&batch] { batch.batch().speedTick(); });
}

void onQueueTimerTick(BatchWindow& batch)
{
    runHandler(HandlerKey::Queue, [&batch] { batch.batch().queueTick(); });
}

}  // namespace rf
