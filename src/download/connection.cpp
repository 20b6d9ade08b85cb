#include "connection.h"

#include "byte_counter.h"
#include "segment_map.h"
#include "speed_limiter.h"
#include "temp_file.h"

#include <algorithm>
#include <climits>

namespace rf {
namespace {

// Pieces from libcurl (16 KiB at most, whatever its receive buffer) are gathered into blocks:
// copying them costs less CPU than the extra system calls of writing each piece on its own.
constexpr size_t kWriteBlock = 256 * 1024;

std::string describeRange(int64_t first, int64_t last, int64_t total)
{
    return std::to_string(first) + "-" + std::to_string(last) + "/" +
           (total < 0 ? std::string("*") : std::to_string(total));
}

}  // namespace

std::string FileVersion::ifRange() const
{
    // A weak ETag may not be used in If-Range.
    if (!etag.empty() && etag.rfind("W/", 0) != 0)
        return etag;
    return lastModified;
}

Connection::Connection(const ConnectionOptions& options, Segment* segment, TempFile* file, ByteCounter* counter,
                       const SpeedLimiter* limiter, bool probe, const FileVersion& version)
    : m_easy(curl_easy_init()),
      m_options(options),
      m_segment(segment),
      m_file(file),
      m_counter(counter),
      m_limiter(limiter),
      m_probe(probe),
      m_requestBegin(segment->pos),
      m_requestEnd(segment->end),
      m_version(version),
      m_started(Clock::now())
{
    CURL* e = m_easy;
    if (!e)
        return;
    curl_easy_setopt(e, CURLOPT_URL, m_options.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // A sound page may redirect to another web address, never into another protocol.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, m_options.bufferSize);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
    const int64_t responseSeconds = (int64_t{m_options.receiveTimeoutMs} + 999) / 1000;
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(std::clamp<int64_t>(responseSeconds, 1, INT_MAX)));
    // Without a proxy of its own the task goes direct, whatever the environment says.
    curl_easy_setopt(e, CURLOPT_PROXY, m_options.proxy ? m_options.proxy->c_str() : "");
    if (m_options.referer)
        curl_easy_setopt(e, CURLOPT_REFERER, m_options.referer->c_str());
    if (m_options.userAgent)
        curl_easy_setopt(e, CURLOPT_USERAGENT, m_options.userAgent->c_str());
    if (!m_options.caBundle.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, m_options.caBundle.c_str());
    if (m_options.ftp) {
        if (m_options.ftpUser) {
            curl_easy_setopt(e, CURLOPT_USERNAME, m_options.ftpUser->c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, m_options.ftpPassword.c_str());
        }
        curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, m_options.asciiTransfer ? 1L : 0L);
    }
    if (!m_probe) {
        m_range = std::to_string(m_requestBegin) + "-" + std::to_string(m_requestEnd - 1);
        curl_easy_setopt(e, CURLOPT_RANGE, m_range.c_str());
        // Over HTTP/2 libcurl would carry the ranges as streams of the first answer's
        // connection, which gains nothing where each TCP connection is held to a rate (the
        // case splitting is for). HTTP/1.1 gives each range a connection of its own, and costs
        // less CPU than HTTP/2 on as many connections.
        if (!m_options.ftp)
            curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // A server that has another version by now answers with the whole new file, which
        // is refused below instead of being spliced into the old one.
        const std::string validator = m_version.ifRange();
        if (!m_options.ftp && !validator.empty()) {
            m_requestHeaders = curl_slist_append(nullptr, ("If-Range: " + validator).c_str());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_requestHeaders);
        }
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Connection::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Connection::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Connection::onConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
}

Connection::~Connection()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_requestHeaders);
}

std::string Connection::effectiveUrl() const
{
    char* url = nullptr;
    if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        return url;
    return m_options.url;
}

int64_t Connection::received() const
{
    return m_segment->pos - m_requestBegin;
}

int Connection::onConnected(void* self, char*, char*, int, int)
{
    static_cast<Connection*>(self)->m_connectedAt = Clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t Connection::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* c = static_cast<Connection*>(self);
    const size_t n = size * count;
    c->m_lastActivity = Clock::now();
    if (c->m_options.ftp)
        c->onFtpReply(std::string_view(data, n));
    else
        addHeaderLine(c->m_headers, std::string_view(data, n));
    return n;
}

// libcurl shows FTP server replies to the header callback; the only 213 reply it asks for
// on a download is the one to SIZE.
void Connection::onFtpReply(std::string_view line)
{
    if (line.size() < 5 || line.substr(0, 4) != "213 ")
        return;
    int64_t size = 0;
    size_t i = 4;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        if (size > (INT64_MAX - 9) / 10)
            return;
        size = size * 10 + (line[i] - '0');
    }
    if (i > 4)
        m_ftpSize = size;
}

size_t Connection::onBody(char* data, size_t size, size_t count, void* self)
{
    return static_cast<Connection*>(self)->writeBody(data, size * count);
}

size_t Connection::writeBody(const char* data, size_t size)
{
    m_lastActivity = Clock::now();
    if (!m_firstDataAt)
        m_firstDataAt = m_lastActivity;
    if (!m_checked) {
        if (!checkResponse())
            return 0;
        m_checked = true;
        if (m_probe && m_options.splitThreshold > 0 && m_acceptsRanges && m_version.size >= m_options.splitThreshold) {
            m_held = true;
            return CURL_WRITEFUNC_PAUSE;  // delivered again on resume
        }
    }
    // libcurl reads up to many buffers per call, so the limit is kept here, per buffer.
    if (m_limiter && m_limiter->delay(m_counter->total(), *m_lastActivity).count() > 0) {
        m_held = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    size_t take = size;
    if (m_segment->end >= 0)
        take = static_cast<size_t>(std::clamp<int64_t>(m_segment->remaining(), 0, static_cast<int64_t>(size)));
    if (take > 0 && !store(data, take))
        return 0;
    if (take < size) {
        // The segment ends here (it may have been shortened for another connection).
        m_reachedEnd = true;
        flush();  // a failure leaves m_failure set, which finish() reports
        return 0;
    }
    return size;
}

bool Connection::store(const char* data, size_t size)
{
    const int64_t pending = static_cast<int64_t>(m_pending.size());
    if (m_pending.size() + size >= kWriteBlock) {
        // The block is full: one system call for it and this piece, which is not copied.
        const bool ok =
            m_file->writeAt({m_pending.data(), m_pending.size()}, {data, size}, m_segment->pos - pending, &m_failure);
        m_pending.clear();
        if (!ok)
            return false;
    } else {
        if (m_pending.capacity() < kWriteBlock)
            m_pending.reserve(kWriteBlock);
        m_pending.insert(m_pending.end(), data, data + size);
    }
    m_segment->pos += static_cast<int64_t>(size);
    m_counter->add(static_cast<int64_t>(size));
    return true;
}

bool Connection::flush()
{
    if (m_pending.empty())
        return true;
    const int64_t offset = m_segment->pos - static_cast<int64_t>(m_pending.size());
    const bool ok = m_file->writeAt({m_pending.data(), m_pending.size()}, {}, offset, &m_failure);
    m_pending.clear();
    return ok;
}

bool Connection::checkResponse()
{
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const bool ok = m_probe ? checkProbe(static_cast<int64_t>(length)) : checkRange(static_cast<int64_t>(length));
    if (ok && m_probe && m_version.size >= 0)
        m_segment->end = m_version.size;
    return ok;
}

bool Connection::checkProbe(int64_t length)
{
    if (m_options.ftp) {
        // An ASCII transfer may change line ends, so the announced size means nothing.
        m_version.size = m_options.asciiTransfer ? -1 : length;
        m_acceptsRanges = !m_options.asciiTransfer && m_version.size > 0;
        return true;
    }
    const int status = m_headers.status;
    if (status < 200 || status >= 300 || status == 206) {
        m_failure.kind = FailureKind::HttpStatus;
        m_failure.httpStatus = status;
        curl_off_t retryAfter = 0;
        if (curl_easy_getinfo(m_easy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
            m_failure.retryAfterSeconds = static_cast<int64_t>(retryAfter);
        m_failure.message = "HTTP status " + std::to_string(status);
        return false;
    }
    m_version.size = length;
    m_version.etag = m_headers.etag;
    m_version.lastModified = m_headers.lastModified;
    m_acceptsRanges = m_headers.acceptRanges && m_version.size > 0;
    return true;
}

bool Connection::checkRange(int64_t)
{
    m_rangeRejected = true;  // until the answer proves to fit
    const int64_t last = m_requestEnd - 1;
    if (m_options.ftp) {
        if (m_ftpSize != m_version.size) {
            m_failure.kind = FailureKind::FileChanged;
            m_failure.message = "the file's size changed from " + std::to_string(m_version.size) + " to " +
                                std::to_string(m_ftpSize) + " bytes";
            return false;
        }
    } else {
        const int status = m_headers.status;
        m_failure.kind = FailureKind::FileChanged;
        if (status != 206) {
            m_failure.message = "HTTP status " + std::to_string(status) + " for a range request";
            return false;
        }
        const std::optional<ContentRange>& r = m_headers.contentRange;
        if (!r || r->first != m_requestBegin || r->last != last || r->total != m_version.size) {
            m_failure.message = "asked for bytes " + describeRange(m_requestBegin, last, m_version.size) +
                                ", the answer was " +
                                (r ? describeRange(r->first, r->last, r->total) : std::string("no byte range"));
            return false;
        }
        if (m_headers.etag != m_version.etag || m_headers.lastModified != m_version.lastModified) {
            m_failure.message = "the file changed on the server (another ETag or Last-Modified)";
            return false;
        }
    }
    m_rangeRejected = false;
    m_failure = DownloadFailure{};
    return true;
}

Connection::Result Connection::finish(CURLcode code, DownloadFailure* failure)
{
    auto fail = [&](Result result) {
        *failure = m_failure;
        if (failure->kind == FailureKind::None)
            failure->kind = failureKindOf(code);
        if (failure->message.empty())
            failure->message = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(code);
        return result;
    };
    if (code == CURLE_OK && !m_checked) {
        // An empty body never reached the body callback.
        if (!checkResponse())
            return fail(m_rangeRejected ? Result::RangeRejected : Result::Failed);
        m_checked = true;
    }
    if (code == CURLE_WRITE_ERROR && m_reachedEnd && m_failure.kind == FailureKind::None)
        code = CURLE_OK;
    if (code == CURLE_OK && !flush())
        code = CURLE_WRITE_ERROR;
    if (code != CURLE_OK) {
        if (m_rangeRejected)
            return fail(Result::RangeRejected);
        if (!m_probe && !m_checked) {
            switch (code) {
            case CURLE_FTP_COULDNT_USE_REST:
            case CURLE_BAD_DOWNLOAD_RESUME:
            case CURLE_RANGE_ERROR:
                return fail(Result::RangeRejected);
            case CURLE_WRITE_ERROR:
            case CURLE_OUT_OF_MEMORY:
                break;
            default:
                return fail(Result::Refused);
            }
        }
        return fail(Result::Failed);
    }
    if (m_segment->end < 0)
        m_segment->end = m_segment->pos;  // the size was unknown: the body ended it
    if (!m_segment->complete()) {
        failure->kind = FailureKind::ConnectionLost;
        failure->message = "the body ended early";
        return Result::Failed;
    }
    return Result::Complete;
}

void Connection::resume()
{
    m_held = false;
    m_lastActivity = Clock::now();
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

std::optional<Connection::Clock::time_point> Connection::deadline() const
{
    if (m_held)
        return std::nullopt;
    using std::chrono::milliseconds;
    const auto& o = m_options;
    if (m_lastActivity)
        return *m_lastActivity + milliseconds(o.receiveTimeoutMs);
    if (m_connectedAt)
        return *m_connectedAt + milliseconds(int64_t{o.sendTimeoutMs} + o.receiveTimeoutMs);
    return m_started + milliseconds(int64_t{o.connectTimeoutMs} + o.sendTimeoutMs + o.receiveTimeoutMs);
}

}  // namespace rf
