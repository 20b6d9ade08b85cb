#include "download_job.h"

#include "byte_counter.h"
#include "job_control.h"
#include "target_name.h"
#include "temp_file.h"

#include <algorithm>

namespace rf {
namespace {

constexpr long kMinBuffer = 1024;
constexpr long kMaxBuffer = CURL_MAX_READ_SIZE;

}  // namespace

DownloadJob::DownloadJob(const DownloadTask& task, const DownloadAddress& address,
                         std::string caBundle, JobControl* control, ByteCounter* counter)
    : m_task(task), m_control(control), m_counter(counter), m_limiter(task.speedLimit)
{
    ConnectionOptions& o = m_options;
    o.url = address.url;
    o.ftp = address.scheme == "ftp";
    // Several connections to one FTP server are often refused; FTP uses one.
    m_maxConnections = o.ftp ? 1 : std::clamp(task.connections, 1, kMaxConnections);
    const int32_t block = o.ftp ? task.ftpBlockSize : task.httpBlockSize;
    o.bufferSize = std::clamp(static_cast<long>(block), kMinBuffer, kMaxBuffer);
    if (task.speedLimit > 0) {
        // Smaller reads keep a throttled transfer steady instead of bursty.
        o.bufferSize = std::clamp(static_cast<long>(task.speedLimit / 8), kMinBuffer, o.bufferSize);
    }
    if (m_maxConnections > 1)
        o.splitThreshold = 2 * kMinPiece;
    o.connectTimeoutMs = std::max(1, task.connectTimeout);
    o.sendTimeoutMs = std::max(1, task.sendTimeout);
    o.receiveTimeoutMs = std::max(1, task.receiveTimeout);
    o.proxy = task.proxy;
    o.referer = task.referer;
    o.userAgent = task.userAgent;
    if (o.ftp) {
        if (!address.hasUser)
            o.ftpUser = task.ftpUser;
        o.ftpPassword = task.ftpPassword;
        o.asciiTransfer = task.ftpTransferType == 2 ||
                          (task.ftpTransferType == 3 && !extensionListed(address.path, task.extensionList));
    }
    o.caBundle = std::move(caBundle);
}

DownloadJob::~DownloadJob()
{
    releaseConnections();
}

int32_t DownloadJob::notify(int32_t code, int64_t item, int64_t value)
{
    if (!m_task.notifyCallback)
        return 0;
    return m_task.notifyCallback(code, item, value, 0, &m_task);
}

void DownloadJob::message(const std::string& text)
{
    if (m_task.messageCallback)
        m_task.messageCallback(text);
}

std::optional<std::string> DownloadJob::freeTarget(std::string path)
{
    for (int round = 0; round < 100; ++round) {
        const std::optional<int64_t> size = existingSize(path);
        if (!size)
            return path;
        const int32_t answer = notify(kEventFileExists, *size, 0);
        if (answer == kPickNewName) {
            std::optional<std::string> numbered = firstFreeNumberedName(path);
            if (!numbered)
                m_error = "no free numbered name for " + path;
            return numbered;
        }
        if (answer != kHandlerRenamed)
            break;
        path = m_task.localPath;
    }
    m_error = "the file exists: " + path;
    return std::nullopt;
}

void DownloadJob::run(CURLM* multi)
{
    m_multi = multi;
    Outcome outcome = Outcome::Failed;
    if (m_control->stopRequested()) {
        outcome = Outcome::Stopped;
    } else if (std::optional<std::string> target = freeTarget(m_task.localPath)) {
        m_target = *target;
        m_file = TempFile::createBeside(m_target, &m_error);
        if (m_file) {
            outcome = transfer();
            releaseConnections();
            if (outcome == Outcome::Done)
                outcome = commit();
        }
    }
    const int64_t done = m_counter->total();
    m_file.reset();  // an uncommitted file is removed before anyone hears of the end
    switch (outcome) {
    case Outcome::Done:
        if (!m_sizeAnnounced)
            notify(kEventFileSize, 0, m_size);
        notify(kEventTaskEnded, 0, m_size);
        break;
    case Outcome::Failed:
        message(m_error);
        notify(kEventTransferFailed, 0, done);
        notify(kEventTaskEnded, 0, done);
        break;
    case Outcome::Stopped:
        notify(kEventTaskEnded, 0, done);
        break;
    }
}

bool DownloadJob::startConnection(Segment* segment, bool probe)
{
    auto c = std::make_unique<Connection>(m_options, segment, m_file.get(), m_counter,
                                          m_limiter.active() ? &m_limiter : nullptr, probe);
    if (!c->easy() || curl_multi_add_handle(m_multi, c->easy()) != CURLM_OK) {
        m_error = "cannot start a connection";
        return false;
    }
    m_connections.push_back(std::move(c));
    return true;
}

void DownloadJob::dropConnection(Connection* connection)
{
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
    m_probeHandled = true;
    m_size = probe->announcedSize();
    if (m_size >= 0) {
        m_sizeAnnounced = true;
        notify(kEventFileSize, 0, m_size);
    }
    m_splitAllowed = probe->acceptsRanges() && m_maxConnections > 1;
    if (m_splitAllowed)
        m_options.url = probe->effectiveUrl();  // the others skip the redirects
}

DownloadJob::Outcome DownloadJob::transfer()
{
    if (!m_multi) {
        m_error = "cannot start the transfer";
        return Outcome::Failed;
    }
    if (!startConnection(m_segments.addWhole(), true))
        return Outcome::Failed;

    // Fills free connection slots by halving the segments with the most bytes left.
    auto spread = [this] {
        while (m_splitAllowed && static_cast<int>(m_connections.size()) < m_maxConnections) {
            Segment* piece = m_segments.splitLargest();
            if (!piece)
                return true;
            if (!startConnection(piece, false))
                return false;
        }
        return true;
    };

    while (true) {
        if (m_control->stopRequested())
            return Outcome::Stopped;
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            m_error = curl_multi_strerror(mc);
            return Outcome::Failed;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            const CURLcode result = msg->data.result;
            Connection* c = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &c);
            std::string error;
            const bool complete = c->finish(result, &error);
            if (complete && c->probeAnswered() && !m_probeHandled)
                onProbeAnswered(c);
            dropConnection(c);
            if (!complete) {
                m_error = error;
                return Outcome::Failed;
            }
            if (!spread())
                return Outcome::Failed;
        }
        if (!m_probeHandled) {
            for (const auto& c : m_connections) {
                if (c->probeAnswered()) {
                    Connection* probe = c.get();
                    onProbeAnswered(probe);
                    if (!spread())
                        return Outcome::Failed;
                    if (probe->held() && !m_limiter.active())
                        probe->resume();
                    break;
                }
            }
        }
        if (m_connections.empty()) {
            if (m_segments.allComplete()) {
                if (!m_sizeAnnounced)
                    m_size = m_counter->total();
                return Outcome::Done;
            }
            m_error = "the transfer ended incomplete";
            return Outcome::Failed;
        }
        const auto now = Connection::Clock::now();
        for (const auto& c : m_connections) {
            if (c->stalled(now)) {
                m_error = "no data within the receive timeout";
                return Outcome::Failed;
            }
        }
        const auto wait = resumeHeld();
        curl_multi_poll(m_multi, nullptr, 0, wait.count() > 0 ? std::min<int>(100, wait.count()) : 100, nullptr);
    }
}

std::chrono::milliseconds DownloadJob::resumeHeld()
{
    const auto wait = m_limiter.delay(m_counter->total(), Connection::Clock::now());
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

DownloadJob::Outcome DownloadJob::commit()
{
    if (!m_file->finish(&m_error))
        return Outcome::Failed;
    for (int round = 0; round < 100; ++round) {
        switch (m_file->commitAs(m_target, &m_error)) {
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
    m_error = "the file exists: " + m_target;
    return Outcome::Failed;
}

}  // namespace rf
