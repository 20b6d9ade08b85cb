/*
 * Runs one download task end to end on an engine thread. run picks a free target name with the
 * handler's help, creates a temporary file beside it, lets transfer drive the connections, commits
 * the file and reports the end. transfer loops over the shared multi handle: one probe connection
 * asks for the whole file, its answer gives the size and range support, and then fillSlots hands
 * segments to extra connections. Range trouble leads to fallBack, which keeps the probe alone or
 * restarts once. Connections must be released before the file is committed or dropped.
 */
#include "download_job.h"

#include "byte_counter.h"
#include "job_control.h"
#include "target_name.h"
#include "temp_file.h"

#include <algorithm>
#include <sys/stat.h>

namespace rf {
namespace {

// libcurl's receive buffer: its largest, so a fast transfer takes a fifth of the reads (and
// waits) of the curl tool's 100 KiB; half a MiB per connection is cheap beside system calls.
// The task's block sizes do not matter.
constexpr long kBuffer = 512 * 1024;
// Under a speed limit smaller reads keep the transfer steady instead of bursty.
constexpr long kMinLimitedBuffer = 1024;
// A server that refuses every extra session even when we hold none gets this many tries.
constexpr int kMaxRefusals = 5;
// The back-off grows linearly with refusals in a row: the n-th waits n times this, so 200, 400,
// 600, 800 and 1000 ms, and the sixth refusal fails the task.
constexpr std::chrono::milliseconds kRefusalBackoff{200};

}  // namespace

// Only copies the task and address and derives the connection options. control and counter are
// kept as raw pointers and never deleted here, and no file or connection exists until run.
DownloadJob::DownloadJob(const DownloadTask& task, const DownloadAddress& address, std::string caBundle,
                         JobControl* control, ByteCounter* counter)
    : m_task(task),
      m_address(address),
      m_control(control),
      m_counter(counter),
      m_limiter(task.speedLimit),
      m_floor(SpeedFloor::forTask(task.receiveTimeout, task.speedLimit, Clock::now()))
{
    ConnectionOptions& o = m_options;
    o.url = address.url;
    o.ftp = address.scheme == "ftp";
    // The requested count is clamped to 1..16, so zero or a negative value still gives one
    // connection.
    m_maxConnections = std::clamp(task.connections, 1, kMaxConnections);
    o.bufferSize = kBuffer;
    // Under a limit the buffer is an eighth of speedLimit, kept within 1 KiB..512 KiB. A limit of
    // 64000 gives 8000 bytes; a limit of 1000 gives 125, which is raised to 1024.
    if (task.speedLimit > 0)
        o.bufferSize = std::clamp(static_cast<long>(task.speedLimit / 8), kMinLimitedBuffer, o.bufferSize);
    // FTP measures its first answer before splitting (see decideFtpSplit) instead of holding it.
    if (m_maxConnections > 1 && !o.ftp)
        o.splitThreshold = 2 * kMinPiece;
    // Each timeout is at least 1 ms; a zero or negative task value is raised to 1.
    o.connectTimeoutMs = std::max(1, task.connectTimeout);
    o.sendTimeoutMs = std::max(1, task.sendTimeout);
    o.receiveTimeoutMs = std::max(1, task.receiveTimeout);
    o.proxy = task.proxy;
    o.referer = task.referer;
    o.userAgent = task.userAgent;
    if (o.ftp) {
        // A user named in the address wins over the task's ftpUser; the task's password is used
        // either way.
        if (!address.hasUser)
            o.ftpUser = task.ftpUser;
        o.ftpPassword = task.ftpPassword;
        // ftpTransferType 2 forces ASCII, and 3 uses ASCII only for paths whose extension is not
        // in extensionList. Any other value leaves asciiTransfer as it was.
        o.asciiTransfer = task.ftpTransferType == 2 ||
                          (task.ftpTransferType == 3 && !extensionListed(address.path, task.extensionList));
    }
    o.caBundle = std::move(caBundle);
}

DownloadJob::~DownloadJob()
{
    // Connections leave the multi handle before the job goes, because the engine keeps that handle
    // for later tasks.
    releaseConnections();
}

// Without a notify callback every notification answers 0, so handler choices such as kPickNewName
// or kHandlerRenamed never happen.
int32_t DownloadJob::notify(int32_t code, int64_t item, int64_t value, int64_t extra)
{
    if (!m_task.notifyCallback)
        return 0;
    return m_task.notifyCallback(code, item, value, extra, &m_task);
}

void DownloadJob::fail(FailureKind kind, std::string message)
{
    // Resets the whole record first, so the HTTP status, Retry-After and errno of an earlier
    // failure cannot carry over into this one.
    m_failure = DownloadFailure{};
    m_failure.kind = kind;
    m_failure.message = std::move(message);
}

void DownloadJob::message(const std::string& text)
{
    if (m_task.messageCallback)
        m_task.messageCallback(text);
}

bool DownloadJob::checkName(const std::string& path)
{
    // m_nameMax is passed for nameProblem to update; run later hands it to TempFile::createBeside.
    if (std::optional<std::string> problem = nameProblem(path, &m_nameMax)) {
        fail(FailureKind::NameRefused, *problem);
        return false;
    }
    return true;
}

std::optional<std::string> DownloadJob::freeTarget(std::string path)
{
    // At most 100 rounds. In each one the handler may rename the task's localPath
    // (kHandlerRenamed), and the new name is checked again. Any answer other than the two handled
    // ones gives up with FileExists.
    for (int round = 0; round < 100; ++round) {
        // Checked before anything is fetched: a name the file system refuses would otherwise
        // look free and fail only at the rename, after the whole download.
        if (!checkName(path))
            return std::nullopt;
        const std::optional<int64_t> size = existingSize(path);
        if (!size)
            return path;
        // The existing file's size goes as the item. The handler can change m_task.localPath
        // through the task pointer that notify passes, which is why localPath is reread after
        // kHandlerRenamed.
        const int32_t answer = notify(kEventFileExists, *size, 0);
        if (answer == kPickNewName) {
            std::optional<std::string> numbered = firstFreeNumberedName(path);
            if (!numbered) {
                fail(FailureKind::FileExists, "no free numbered name for " + path);
                return std::nullopt;
            }
            // The numbered name is checked again, since numbering lengthens it and may push it
            // past the name limit.
            if (!checkName(*numbered))
                return std::nullopt;
            return numbered;
        }
        if (answer != kHandlerRenamed)
            break;
        path = m_task.localPath;
    }
    fail(FailureKind::FileExists, "the file exists: " + path);
    return std::nullopt;
}

// Each path ends with one kEventTaskEnded notification after setEnding(true). A stop requested
// before the start ends as Stopped without touching any file.
void DownloadJob::run(CURLM* multi)
{
    m_multi = multi;
    Outcome outcome = Outcome::Failed;
    if (m_control->stopRequested()) {
        outcome = Outcome::Stopped;
    } else if (std::optional<std::string> target = freeTarget(m_task.localPath)) {
        m_target = *target;
        m_file = TempFile::createBeside(m_target, m_nameMax, &m_failure);
        // The partial-file callback hears the temporary path only when the file was created, and
        // before any data is written.
        if (m_file && m_task.partialFileCallback)
            m_task.partialFileCallback(m_file->path());
        if (m_file) {
            outcome = transfer();
            // Connections are released before commit so no write can reach the file while it is
            // finished and renamed.
            releaseConnections();
            if (outcome == Outcome::Done)
                outcome = commit();
        }
    }
    // Read before the file is dropped; this count is the value reported for failures and stops.
    const int64_t done = m_counter->total();
    m_file.reset();  // an uncommitted file is removed before anyone hears of the end
    int64_t endValue = done;
    switch (outcome) {
    case Outcome::Done:
        // A size not announced during the transfer is announced now, using the byte count that
        // transfer stored in m_size.
        if (!m_sizeAnnounced)
            notify(kEventFileSize, 0, m_size);
        // When fileFinishedCallback changed the file, its size from stat is reported instead of
        // the downloaded size.
        endValue = m_savedSize >= 0 ? m_savedSize : m_size;
        break;
    case Outcome::Failed:
        // A failure left without a kind becomes Other, and the shown address is appended to every
        // failure message before the callbacks see it.
        if (m_failure.kind == FailureKind::None)
            m_failure.kind = FailureKind::Other;
        m_failure.message += " (" + m_address.shown + ")";
        message(m_failure.message);
        if (m_task.failureCallback)
            m_task.failureCallback(m_failure);
        notify(kEventTransferFailed, 0, done, static_cast<int64_t>(m_failure.kind));
        break;
    case Outcome::Stopped:
        break;
    }
    m_control->setEnding(true);
    notify(kEventTaskEnded, 0, endValue, outcome == Outcome::Stopped ? kTaskEndStopped : kTaskEndDoneOrFailed);
}

bool DownloadJob::startConnection(Segment* segment, bool probe)
{
    // The limiter is passed only while a speed limit is active. m_version is the probe's
    // FileVersion, and is empty until the probe answers.
    auto c = std::make_unique<Connection>(m_options, segment, m_file.get(), m_counter,
                                          m_limiter.active() ? &m_limiter : nullptr, probe, m_version);
    // A handle that cannot be created or added fails the task; the connection is then destroyed
    // without ever joining the multi handle.
    if (!c->easy() || curl_multi_add_handle(m_multi, c->easy()) != CURLM_OK) {
        fail(FailureKind::Other, "cannot start a connection");
        return false;
    }
    m_connections.push_back(std::move(c));
    return true;
}

void DownloadJob::dropConnection(Connection* connection)
{
    // The easy handle leaves the multi handle before erase destroys its Connection.
    curl_multi_remove_handle(m_multi, connection->easy());
    std::erase_if(m_connections, [connection](const auto& c) { return c.get() == connection; });
}

void DownloadJob::releaseConnections()
{
    while (!m_connections.empty())
        dropConnection(m_connections.back().get());
}

void DownloadJob::onProbeAnswered(Connection* probe)
{
    // Runs at most once per attempt. startOver clears m_probeHandled, so the probe of a restart is
    // handled again.
    m_probeHandled = true;
    m_version = probe->version();
    m_size = m_version.size;
    if (m_size >= 0 && !m_sizeAnnounced) {
        m_sizeAnnounced = true;
        notify(kEventFileSize, 0, m_size);
    }
    // Splitting needs range support, more than one connection and no earlier restart, so a task
    // that started over stays on one connection.
    m_splitAllowed = probe->acceptsRanges() && m_maxConnections > 1 && !m_startedOver;
    if (m_splitAllowed)
        m_options.url = probe->effectiveUrl();  // the others skip the redirects
    // FTP does not split here. When the size is at least two pieces (2 MiB), a watch measures the
    // probe, and decideFtpSplit may allow splitting later.
    if (m_options.ftp && m_splitAllowed) {
        m_splitAllowed = false;
        // One session allowed: nothing to split, so nothing to watch on every turn of the loop.
        if (m_size >= 2 * kMinPiece && m_maxConnections > 1)
            m_ftpWatch.emplace(m_size, m_maxConnections, probe->started());
    }
}

const Connection* DownloadJob::probeConnection() const
{
    for (const auto& c : m_connections) {
        if (c->probe())
            return c.get();
    }
    return nullptr;
}

// Stops watching once the probe is gone or has reached the end. Otherwise, once the probe has
// received data, the watch weighs its progress, and splitting is allowed for fillSlots when it
// pays.
void DownloadJob::decideFtpSplit(Clock::time_point now)
{
    const Connection* probe = probeConnection();
    if (!probe || probe->reachedEnd()) {
        m_ftpWatch.reset();
        return;
    }
    const std::optional<Clock::time_point> first = probe->firstDataAt();
    // Called only while m_ftpWatch holds a value, which this dereference relies on.
    if (first && m_ftpWatch->splitPays(*first, probe->received(), now)) {
        m_ftpWatch.reset();
        m_splitAllowed = true;
    }
}

// Returns false only when a connection cannot be started. A pending back-off, or nothing left to
// split, returns true with slots still free.
bool DownloadJob::fillSlots(Clock::time_point now)
{
    while (m_splitAllowed && static_cast<int>(m_connections.size()) < m_maxConnections) {
        Segment* piece = nullptr;
        if (!m_orphans.empty()) {
            // Until m_retryAt no new split is made either, so refused ranges are served before any
            // fresh ones.
            if (now < m_retryAt)
                return true;
            piece = m_orphans.back();
            m_orphans.pop_back();
        } else if (m_ftpSplitDone) {
            // libcurl ends an FTP session after a range that stops short of the end (it
            // cannot check the reply to its ABOR), so taking over part of another range
            // would cost a new login each time.
            return true;
        } else {
            // Several free slots at once (the start) share the largest segment evenly.
            const int free = m_maxConnections - static_cast<int>(m_connections.size());
            // free shrinks by one as each slot fills, so the requests go 4, 3, 2 when three slots
            // are free; asking for one more share than free slots is what keeps the parts even.
            piece = m_segments.splitLargest(free + 1);
        }
        // A null piece means nothing can be split further, and the remaining slots stay empty.
        if (!piece)
            break;
        if (!startConnection(piece, false))
            return false;
    }
    // For FTP the ranges are handed out in one pass only; after it, later calls serve nothing but
    // orphans.
    if (m_options.ftp && m_splitAllowed)
        m_ftpSplitDone = true;
    return true;
}

bool DownloadJob::onFinished(Connection* c, Connection::Result result, const DownloadFailure& failure)
{
    using Result = Connection::Result;
    switch (result) {
    case Result::Complete:
        // A probe can complete before the loop noticed its answer, as with a small file, so its
        // answer is taken here before the connection is dropped.
        if (c->probeAnswered() && !m_probeHandled)
            onProbeAnswered(c);
        dropConnection(c);
        // A completed range ends the run of refusals, so the next back-off starts again at 200 ms.
        m_refusals = 0;
        return true;
    case Result::Failed:
        m_failure = failure;
        return false;
    case Result::RangeRejected:
        return fallBack(failure);
    case Result::Refused:
        if (!m_options.ftp)
            return fallBack(failure);
        // An FTP server that allows no more sessions ("421"): the job goes on with the
        // connections it has, and this one's range waits for a free slot.
        m_orphans.push_back(c->segment());
        dropConnection(c);
        // The limit shrinks to the sessions the server is taking, at least 1: with three running
        // and a fourth refused it becomes 3. When none run, the orphan waits until m_retryAt.
        m_maxConnections = std::max<int>(1, static_cast<int>(m_connections.size()));
        if (m_connections.empty()) {
            if (++m_refusals > kMaxRefusals) {
                m_failure = failure;
                return false;
            }
            m_retryAt = Clock::now() + kRefusalBackoff * m_refusals;
        }
        return true;
    }
    // Reached only for a Result value not listed above, which fails the task.
    return false;
}

bool DownloadJob::fallBack(const DownloadFailure& reason)
{
    // Every kind of splitting is turned off and orphans are forgotten before one of the two
    // rescues is chosen.
    m_splitAllowed = false;
    m_ftpWatch.reset();
    m_maxConnections = 1;
    m_orphans.clear();
    Connection* probe = nullptr;
    for (const auto& c : m_connections) {
        if (c->probe())
            probe = c.get();
    }
    // Keeping the probe needs a known size and an unfinished probe. The other connections are
    // dropped, and keepFirst cuts the segment map back to the file's size.
    if (probe && !probe->reachedEnd() && m_size >= 0) {
        // The first answer streams the whole file: let it finish alone, in one version.
        std::vector<Connection*> others;
        for (const auto& c : m_connections) {
            if (c.get() != probe)
                others.push_back(c.get());
        }
        for (Connection* c : others)
            dropConnection(c);
        m_segments.keepFirst(m_size);
        return true;
    }
    // Only one restart per task: a range failure after startOver fails the task with that reason.
    if (m_startedOver) {
        m_failure = reason;
        return false;
    }
    return startOver();
}

// Drops all connections and segments, empties the temporary file, and rewinds the byte counter and
// the speed floor. It then starts one probe from the original address rather than a redirect
// target kept earlier; with splitThreshold 0 that probe is not held for splitting.
bool DownloadJob::startOver()
{
    releaseConnections();
    m_segments.clear();
    m_startedOver = true;
    m_probeHandled = false;
    m_splitAllowed = false;
    m_ftpWatch.reset();
    m_options.splitThreshold = 0;
    m_options.url = m_address.url;
    m_version = FileVersion{};
    // A failed truncate leaves its reason in m_failure and fails the task.
    if (!m_file->truncate(&m_failure))
        return false;
    m_counter->rewind();
    m_floor.restart(0, Clock::now());
    return startConnection(m_segments.addWhole(), true);
}

// Picks the earliest of: the floor's next check, any connection deadline, the end of the limiter's
// wait, the FTP watch's next look, and the orphans' retry time when a slot is free.
DownloadJob::Clock::time_point DownloadJob::nextWake(Clock::time_point now, std::chrono::milliseconds limiterWait) const
{
    Clock::time_point wake = m_floor.nextCheck();
    for (const auto& c : m_connections) {
        if (std::optional<Clock::time_point> deadline = c->deadline())
            wake = std::min(wake, *deadline);
    }
    if (limiterWait.count() > 0)
        wake = std::min(wake, now + limiterWait);
    if (m_ftpWatch) {
        const Connection* probe = probeConnection();
        if (const auto look = m_ftpWatch->nextLook(probe ? probe->firstDataAt() : std::nullopt))
            wake = std::min(wake, *look);
    }
    if (!m_orphans.empty() && static_cast<int>(m_connections.size()) < m_maxConnections)
        wake = std::min(wake, m_retryAt);
    return wake;
}

DownloadJob::Outcome DownloadJob::transfer()
{
    if (!m_multi) {
        fail(FailureKind::Other, "cannot start the transfer");
        return Outcome::Failed;
    }
    // The first connection is the probe for the whole file; its answer decides whether to split.
    if (!startConnection(m_segments.addWhole(), true))
        return Outcome::Failed;

    while (true) {
        // A stop is seen at the start of the next turn, once the current poll has returned.
        if (m_control->stopRequested())
            return Outcome::Stopped;
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            fail(FailureKind::Other, curl_multi_strerror(mc));
            return Outcome::Failed;
        }
        int left = 0;
        // Only CURLMSG_DONE messages are acted on. A false from onFinished fails the task at once,
        // and run releases the remaining connections.
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            const CURLcode code = msg->data.result;
            Connection* c = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &c);
            DownloadFailure failure;
            const Connection::Result result = c->finish(code, &failure);
            if (!onFinished(c, result, failure))
                return Outcome::Failed;
        }
        // The probe's answer is normally noticed here while it still runs, so splitting can begin
        // before it ends.
        if (!m_probeHandled) {
            for (const auto& c : m_connections) {
                if (c->probeAnswered()) {
                    onProbeAnswered(c.get());
                    break;
                }
            }
        }
        auto now = Clock::now();
        if (m_ftpWatch)
            decideFtpSplit(now);
        if (!fillSlots(now))
            return Outcome::Failed;
        // The probe waits for the others only until they are started.
        if (m_probeHandled && !m_limiter.active()) {
            // Without a speed limit a held probe is resumed here; under a limit, resumeHeld
            // resumes it when the limiter allows.
            for (const auto& c : m_connections) {
                if (c->probe() && c->held())
                    c->resume();
            }
        }
        // With no connection left, complete segments mean Done, with m_size taken from the byte
        // count when no size was announced. Otherwise the task fails unless refused ranges still
        // wait as orphans.
        if (m_connections.empty()) {
            if (m_segments.allComplete()) {
                if (!m_sizeAnnounced || m_size < 0)
                    m_size = m_counter->total();
                return Outcome::Done;
            }
            if (m_orphans.empty()) {
                fail(FailureKind::ConnectionLost, "the transfer ended incomplete");
                return Outcome::Failed;
            }
        }
        for (const auto& c : m_connections) {
            const std::optional<Clock::time_point> deadline = c->deadline();
            // A connection past its deadline fails the task as TimedOut; this check comes after
            // finished transfers were handled in this turn.
            if (deadline && now > *deadline) {
                fail(FailureKind::TimedOut, "no data within the receive timeout");
                return Outcome::Failed;
            }
        }
        if (m_floor.tooSlow(m_counter->total(), now)) {
            fail(FailureKind::TooSlow, "the transfer was " + m_floor.describe());
            return Outcome::Failed;
        }
        const auto limiterWait = resumeHeld();
        // As long as libcurl asks, unless one of our own deadlines comes first.
        long curlMs = -1;
        curl_multi_timeout(m_multi, &curlMs);
        now = Clock::now();
        // The wait is our next deadline plus 1 ms, clamped to 0..60000, then cut to libcurl's
        // timeout when it gives one. Ours at 250 ms and libcurl's at 100 ms polls 100 ms; a
        // deadline already past gives 0, and no poll at all.
        const auto ours = std::chrono::duration_cast<std::chrono::milliseconds>(nextWake(now, limiterWait) - now);
        int64_t waitMs = std::clamp<int64_t>(ours.count() + 1, 0, 60000);
        if (curlMs >= 0)
            waitMs = std::min<int64_t>(waitMs, curlMs);
        if (waitMs > 0)
            curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

std::chrono::milliseconds DownloadJob::resumeHeld()
{
    // While the limiter asks for a wait, nothing is resumed, and the wait goes back into
    // transfer's timing.
    const auto wait = m_limiter.delay(m_counter->total(), Clock::now());
    if (wait.count() > 0)
        return wait;
    // Resuming may deliver data that holds a connection again; each gets one turn.
    std::vector<Connection*> held;
    for (const auto& c : m_connections) {
        if (c->held())
            held.push_back(c.get());
    }
    for (Connection* c : held)
        c->resume();
    return wait;
}

// Finishes the temporary file, lets fileFinishedCallback change it, and renames it to the target.
// When a file of that name has appeared meanwhile, freeTarget asks the handler again, for up to
// 100 rounds.
DownloadJob::Outcome DownloadJob::commit()
{
    if (!m_file->finish(&m_failure))
        return Outcome::Failed;
    if (m_task.fileFinishedCallback) {
        m_task.fileFinishedCallback(m_file->path());
        struct stat st { };
        // A failed stat leaves m_savedSize at -1, so run reports the downloaded size instead.
        if (::stat(m_file->path().c_str(), &st) == 0)
            m_savedSize = st.st_size;
    }
    for (int round = 0; round < 100; ++round) {
        switch (m_file->commitAs(m_target, &m_failure)) {
        case TempFile::Commit::Done:
            return Outcome::Done;
        case TempFile::Commit::Failed:
            return Outcome::Failed;
        case TempFile::Commit::TargetExists: {
            // A file of that name appeared while we downloaded: ask again, never replace it.
            std::optional<std::string> next = freeTarget(m_target);
            if (!next)
                return Outcome::Failed;
            m_target = *next;
            break;
        }
        }
    }
    // Reached after 100 rounds in which each chosen name was taken again; the task fails as
    // FileExists.
    fail(FailureKind::FileExists, "the file exists: " + m_target);
    return Outcome::Failed;
}

}  // namespace rf
