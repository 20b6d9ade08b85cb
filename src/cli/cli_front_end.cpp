/*
 * Runs a download batch from the command line: CliFrontEnd stands in for the window as the batch's
 * row list, its host and its sound-page reader, and turns row status changes into CliReport calls.
 * CliReport writes them in one of four modes: a redrawn live line with a byte bar and speed, plain
 * lines, one compact JSON object per event, or errors only. Three CliTimers drive the batch's
 * queue, progress and speed ticks through Qt timers, so a Qt event loop has to run for the batch
 * to move.
 */
#include "cli_front_end.h"

#include "ringtone/conversion_queue.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <QJsonDocument>
#include <QJsonObject>

#include "batch/batch_queue.h"
#include "batch/retry_policy.h"
#include "browser/page_reader.h"
#include "browser/quiet_page.h"
#include "web/codepage.h"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBarWidth = 20;
// Progress calls redraw the live line at most once per this period; inFlight draws at once.
constexpr auto kRedraw = std::chrono::milliseconds(100);
// The speed is measured over roughly the last second of samples.
constexpr auto kSpeedWindow = std::chrono::seconds(1);

std::string utf8(const std::string& ansi)
{
    return ansiToUtf8(ansi);
}

// Example: 1536 bytes gives "1.5 KiB"; values below 1024 are shown without decimals.
std::string bytesText(double bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else if (bytes < 1024.0 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
    return text;
}

std::string counter(int index, int total)
{
    return "[" + std::to_string(index) + "/" + std::to_string(total) + "]";
}

QJsonObject event(const char* name)
{
    QJsonObject object;
    object.insert(QStringLiteral("event"), QLatin1String(name));
    return object;
}

// The text handed in must already be UTF-8; system text goes through utf8 first.
QString q(const std::string& utf8Text)
{
    return QString::fromStdString(utf8Text);
}

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The machine's word for a row status of the window.
const char* statusWord(const std::string& status)
{
    if (status == statusDone())
        return "saved";
    if (status == statusDuplicate())
        return "duplicate";
    if (status == statusFailed())
        return "failed";
    // Any other status gives nullptr, and setStatus then reports nothing for it.
    return nullptr;
}

}  // namespace

CliTimer::CliTimer(std::function<void()> tick)
{
    QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
}

void CliTimer::setPeriod(int milliseconds)
{
    // Zero or a negative period stops the timer, and period() reports 0 while it is stopped, so
    // the batch reads back the value it set.
    if (milliseconds > 0)
        m_timer.start(milliseconds);
    else
        m_timer.stop();
}

int CliTimer::period() const
{
    return m_timer.isActive() ? m_timer.interval() : 0;
}

CliReport::CliReport(CliOutput mode, std::FILE* out, std::FILE* err) : m_mode(mode), m_out(out), m_err(err) { }

void CliReport::json(const std::string& line)
{
    std::fputs((line + "\n").c_str(), m_out);
    std::fflush(m_out);
}

void CliReport::clearLive()
{
    if (!m_liveShown)
        return;
    // A carriage return and erase-to-end-of-line wipe the live line, so the next text starts on a
    // clean line.
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_liveShown = false;
}

void CliReport::drawLive()
{
    const Clock::time_point now = Clock::now();
    m_samples.emplace_back(now, m_done);
    // At least two samples always stay, so a speed is still found after a pause longer than the
    // window.
    while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindow)
        m_samples.pop_front();
    double speed = 0;
    if (m_samples.size() >= 2) {
        const double seconds = std::chrono::duration<double>(now - m_samples.front().first).count();
        if (seconds > 0)
            speed = double(m_done - m_samples.front().second) / seconds;
    }
    // Example: 512 of 2048 bytes fills lround(20 * 0.25) = 5 of 20 cells; an unknown size of 0
    // leaves the bar empty.
    const int filled = m_size > 0 ? std::clamp(int(std::lround(kBarWidth * double(m_done) / m_size)), 0, kBarWidth) : 0;
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '.');
    std::string line = counter(m_index, m_total) + " " + m_name + "  " + bytesText(double(m_done));
    if (m_size > 0)
        line += " / " + bytesText(m_size);
    line += "  " + bytesText(speed) + "/s  [" + bar + "]";
    std::fputs(("\r\033[K" + line).c_str(), m_out);
    std::fflush(m_out);
    m_liveShown = true;
    m_lastDraw = now;
}

void CliReport::start(int total, const std::string& folder)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("start");
        object.insert(QStringLiteral("total"), total);
        object.insert(QStringLiteral("folder"), q(folder));
        json(compact(object));
    } else if (m_mode == CliOutput::Live) {
        std::fprintf(m_out, "%d sound%s into %s\n", total, total == 1 ? "" : "s", folder.c_str());
        std::fflush(m_out);
    }
}

void CliReport::inFlight(int index, int total, const std::string& name)
{
    m_index = index;
    m_total = total;
    m_name = name;
    // A new sound resets the byte counts and speed samples, so its speed is not measured against
    // the previous sound's bytes.
    m_done = 0;
    m_size = 0;
    m_samples.clear();
    if (m_mode == CliOutput::Live)
        drawLive();
}

void CliReport::progress(int64_t doneBytes, double totalBytes)
{
    m_done = doneBytes;
    m_size = totalBytes;
    // Only Live mode draws; the other modes just keep the latest numbers.
    if (m_mode == CliOutput::Live && Clock::now() - m_lastDraw >= kRedraw)
        drawLive();
}

void CliReport::sound(int index, int total, const std::string& status, const std::string& statusText,
                      const std::string& name, const std::string& page, const std::string& file, int64_t bytes,
                      const std::string& reason)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("sound");
        object.insert(QStringLiteral("index"), index);
        object.insert(QStringLiteral("total"), total);
        object.insert(QStringLiteral("status"), q(status));
        object.insert(QStringLiteral("status_text"), q(statusText));
        object.insert(QStringLiteral("name"), q(name));
        object.insert(QStringLiteral("page"), q(page));
        if (!file.empty()) {
            object.insert(QStringLiteral("file"), q(file));
            // The byte count goes in as a double, JSON's number type.
            object.insert(QStringLiteral("bytes"), double(bytes));
        }
        if (!reason.empty())
            object.insert(QStringLiteral("reason"), q(reason));
        json(compact(object));
        return;
    }
    clearLive();
    // Failures go to err in every mode but JSON, Quiet included.
    if (status == "failed") {
        std::fprintf(m_err, "%s failed: %s (%s): %s\n", counter(index, total).c_str(), name.c_str(), page.c_str(),
                     reason.c_str());
        std::fflush(m_err);
        return;
    }
    if (m_mode == CliOutput::Quiet)
        return;
    // Any status other than "saved" that reaches this line is "duplicate".
    const std::string what = status == "saved" ? "saved" : "already there";
    std::fprintf(m_out, "%s %s: %s -> %s (%s)\n", counter(index, total).c_str(), what.c_str(), name.c_str(),
                 file.empty() ? "-" : file.c_str(), bytesText(double(bytes)).c_str());
    std::fflush(m_out);
}

void CliReport::retry(int index, int total, const std::string& name, const std::string& message)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("retry");
        object.insert(QStringLiteral("index"), index);
        object.insert(QStringLiteral("total"), total);
        object.insert(QStringLiteral("name"), q(name));
        object.insert(QStringLiteral("message"), q(message));
        json(compact(object));
        return;
    }
    if (m_mode == CliOutput::Quiet)
        return;
    clearLive();
    std::fprintf(m_err, "%s %s: %s\n", counter(index, total).c_str(), name.c_str(), message.c_str());
    std::fflush(m_err);
}

void CliReport::listed(const std::string& name, const std::string& page)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("listed");
        object.insert(QStringLiteral("name"), q(name));
        object.insert(QStringLiteral("page"), q(page));
        json(compact(object));
        return;
    }
    std::fprintf(m_out, "%s\t%s\n", name.c_str(), page.c_str());
}

void CliReport::problem(const std::string& text)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("problem");
        object.insert(QStringLiteral("message"), q(text));
        json(compact(object));
    }
    // In JSON mode the message goes out twice: as an event on out and as plain text on err.
    clearLive();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

void CliReport::note(const std::string& text)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("note");
        object.insert(QStringLiteral("message"), q(text));
        json(compact(object));
    }
    clearLive();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

void CliReport::end(int saved, int duplicate, int failed, int exitCode,
                    const std::vector<std::pair<std::string, std::string>>& failures)
{
    if (m_mode == CliOutput::Json) {
        QJsonObject object = event("end");
        object.insert(QStringLiteral("saved"), saved);
        object.insert(QStringLiteral("duplicate"), duplicate);
        object.insert(QStringLiteral("failed"), failed);
        object.insert(QStringLiteral("exit"), exitCode);
        json(compact(object));
    }
    clearLive();
    // The failure list goes to err in every mode, JSON and Quiet included; the totals line goes
    // out only in Live and Lines.
    if (!failures.empty()) {
        std::fprintf(m_err, "%d sound%s failed:\n", int(failures.size()), failures.size() == 1 ? "" : "s");
        for (const auto& [what, why] : failures)
            std::fprintf(m_err, "  %s: %s\n", what.c_str(), why.c_str());
        std::fflush(m_err);
    }
    if (m_mode == CliOutput::Live || m_mode == CliOutput::Lines) {
        std::fprintf(m_out, "%d saved, %d already there, %d failed\n", saved, duplicate, failed);
        std::fflush(m_out);
    }
}

// Members are built in declaration order: the timers and the page come before m_reader, which
// takes the page, and m_batch, which takes the timers and this object as rows, host and page
// source.
CliFrontEnd::CliFrontEnd(DownloadEngine& engine, BatchConfig config, Settings settings, CliReport& report)
    : m_settings(std::move(settings)),
      m_report(report),
      m_queueTimer([this] { m_batch->queueTick(); }),
      m_progressTimer([this] { m_batch->progressTick(); }),
      m_speedTimer([this] { m_batch->speedTick(); }),
      m_page(std::make_unique<QuietPage>()),
      m_reader(std::make_unique<PageReader>(m_page.get())),
      m_batch(std::make_unique<Batch>(engine, *this, *this, BatchTimers{m_queueTimer, m_progressTimer, m_speedTimer},
                                      *this, std::move(config)))
{ }

CliFrontEnd::~CliFrontEnd()
{
    // The batch goes first: it may still speak to its front end while it ends.
    m_batch.reset();
    // The reader goes before the page it was given.
    m_reader.reset();
    m_page.reset();
}

int32_t CliFrontEnd::rowCount() const
{
    return int32_t(m_rows.size());
}

std::string CliFrontEnd::number(int32_t row) const
{
    return std::to_string(row + 1);
}

std::string CliFrontEnd::name(int32_t row) const
{
    // at() throws on a row outside the list.
    return m_rows.at(size_t(row)).name;
}

std::string CliFrontEnd::address(int32_t row) const
{
    return m_rows.at(size_t(row)).address;
}

std::string CliFrontEnd::status(int32_t row) const
{
    return m_rows.at(size_t(row)).status;
}

std::string CliFrontEnd::reason(int32_t row) const
{
    return m_rows.at(size_t(row)).reason;
}

void CliFrontEnd::setStatus(int32_t row, const std::string& status)
{
    SessionRow& r = m_rows.at(size_t(row));
    // A saved sound whose ringtone is being made was said once already: its ringtone's end
    // is said only when it failed (the reason says why).
    const bool ringtoneEnded = r.status == utf8ToAnsi(kConvertingStatus);
    // The old status is read before this overwrite, so a row that leaves the converting status can
    // be told apart below.
    r.status = status;
    if (status == utf8ToAnsi(kConvertingStatus))
        return;
    // This row's end was reported when it was saved; the setReason that follows notes it only if a
    // reason comes.
    if (ringtoneEnded) {
        m_pendingRingtoneRow = row;
        return;
    }
    const int index = row + 1;
    const int total = rowCount();
    if (status == statusRetryWaiting()) {
        m_retryRow = row;  // the wait itself comes in the status text that follows
        return;
    }
    const char* word = statusWord(status);
    if (!word)
        return;
    std::string file;
    int64_t bytes = 0;
    // A failed row has no file; for the others, the saved file's size is read, and a missing or
    // unreadable file gives 0 bytes.
    if (status != statusFailed()) {
        file = m_batch->savedFileOfRow(row);
        std::error_code error;
        const auto size = file.empty() ? 0 : std::filesystem::file_size(file, error);
        bytes = error ? 0 : int64_t(size);
    }
    // The name, address, status and reason are system text and reach the report as UTF-8; the file
    // path is passed on as the batch gives it.
    m_report.sound(index, total, word, utf8(status), utf8(r.name), utf8(r.address), file, bytes, utf8(r.reason));
}

void CliFrontEnd::setReason(int32_t row, const std::string& reason)
{
    m_rows.at(size_t(row)).reason = reason;
    if (row == m_pendingRingtoneRow && !reason.empty())
        m_report.note(utf8(m_rows.at(size_t(row)).name) + ": " + utf8(reason));
    // The pending row is cleared on any reason, so only the setReason right after a ringtone's end
    // can add a note.
    m_pendingRingtoneRow = -1;
}

void CliFrontEnd::replaceAll(const std::vector<SessionRow>& rows)
{
    m_rows = rows;
    ++m_shapeVersion;
}

std::string CliFrontEnd::intervalText() const
{
    return m_settings.intervalText;
}

std::string CliFrontEnd::saveDirText() const
{
    return m_settings.saveDir;
}

bool CliFrontEnd::skipRecorded() const
{
    return m_settings.skipRecorded;
}

void CliFrontEnd::statusText(const std::string& text)
{
    // Only a status text that follows a retry-wait status is reported, as that retry's message;
    // other status texts are dropped.
    if (m_retryRow >= 0 && m_retryRow < rowCount()) {
        m_report.retry(m_retryRow + 1, rowCount(), utf8(m_rows[size_t(m_retryRow)].name), utf8(text));
        m_retryRow = -1;
    }
}

void CliFrontEnd::currentSound(const std::string&)
{
    // The live line names the row itself; the caption names the file.
}

void CliFrontEnd::speedText(const std::string&) { }

void CliFrontEnd::progress(int32_t, int64_t doneBytes, double totalBytes)
{
    m_report.progress(doneBytes, totalBytes);
}

void CliFrontEnd::runningChanged(bool) { }

void CliFrontEnd::singleAvailable(bool) { }

void CliFrontEnd::message(const std::string& text)
{
    m_report.note(utf8(text));
}

void CliFrontEnd::problem(BatchProblem which, const std::string& text)
{
    // Slot 0 holds the session problem and slot 1 every other kind. A repeated text is reported
    // once, and an empty text only clears the slot, so the same problem can be reported again
    // later.
    std::string& shown = m_problems[which == BatchProblem::Session ? 0 : 1];
    if (shown == text)
        return;
    shown = text;
    if (!text.empty())
        m_report.problem(utf8(text));
}

void CliFrontEnd::runEnded(int, int, int)
{
    // ended may be unset; the run's counts are not used here.
    if (ended)
        ended();
}

void CliFrontEnd::read(const std::string& ansiAddress, Done done)
{
    // The row's page is read once it has settled with the record: that is when it is in flight.
    const int32_t row = m_batch->flight.single ? -1 : m_batch->flight.row.index;
    // The live line for this row begins when its page is read, and progress calls update it from
    // then on.
    if (row >= 0 && row < rowCount())
        m_report.inFlight(row + 1, rowCount(), utf8(m_rows[size_t(row)].name));
    m_reader->read(ansiAddress, std::move(done));
}

void CliFrontEnd::cancel()
{
    m_reader->cancel();
}

}  // namespace rf
