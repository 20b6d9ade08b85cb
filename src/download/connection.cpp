#include "connection.h"

#include "byte_counter.h"
#include "response_headers.h"
#include "segment_map.h"
#include "speed_limiter.h"
#include "temp_file.h"

#include <algorithm>
#include <cstring>

namespace rf {
namespace {

// Pieces from libcurl (at most one receive buffer each) are gathered into blocks: copying
// them costs less CPU than the extra system calls of writing each piece on its own.
constexpr size_t kWriteBlock = 256 * 1024;

}  // namespace

Connection::Connection(const ConnectionOptions& options, Segment* segment, TempFile* file,
                       ByteCounter* counter, const SpeedLimiter* limiter, bool probe)
    : m_easy(curl_easy_init()), m_options(options), m_segment(segment), m_file(file),
      m_counter(counter), m_limiter(limiter), m_probe(probe), m_requestBegin(segment->pos), m_started(Clock::now())
{
    CURL* e = m_easy;
    if (!e)
        return;
    curl_easy_setopt(e, CURLOPT_URL, m_options.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, m_options.bufferSize);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     std::max(1L, static_cast<long>((m_options.receiveTimeoutMs + 999) / 1000)));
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
        m_range = std::to_string(m_segment->pos) + "-" + std::to_string(m_segment->end - 1);
        curl_easy_setopt(e, CURLOPT_RANGE, m_range.c_str());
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
}

std::string Connection::effectiveUrl() const
{
    char* url = nullptr;
    if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        return url;
    return m_options.url;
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
        return n;
    addHeaderLine(c->m_headers, std::string_view(data, n));
    return n;
}

size_t Connection::onBody(char* data, size_t size, size_t count, void* self)
{
    return static_cast<Connection*>(self)->writeBody(data, size * count);
}

size_t Connection::writeBody(const char* data, size_t size)
{
    m_lastActivity = Clock::now();
    if (!m_checked) {
        if (!checkResponse())
            return 0;
        m_checked = true;
        if (m_probe && m_options.splitThreshold > 0 && m_acceptsRanges &&
            m_size >= m_options.splitThreshold) {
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
        take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), m_segment->remaining()));
    if (take > 0 && !store(data, take))
        return 0;
    if (take < size) {
        // The segment ends here (it may have been shortened for another connection).
        m_reachedEnd = true;
        flush();  // a failure leaves m_error set, which finish() reports
        return 0;
    }
    return size;
}

bool Connection::store(const char* data, size_t size)
{
    const int64_t pending = static_cast<int64_t>(m_pending.size());
    if (m_pending.size() + size >= kWriteBlock) {
        // The block is full: one system call for it and this piece, which is not copied.
        const bool ok = m_file->writeAt({m_pending.data(), m_pending.size()}, {data, size},
                                        m_segment->pos - pending, &m_error);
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
    const bool ok = m_file->writeAt({m_pending.data(), m_pending.size()}, {}, offset, &m_error);
    m_pending.clear();
    return ok;
}

bool Connection::checkResponse()
{
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (m_options.ftp) {
        // An ASCII transfer may change line ends, so the announced size means nothing.
        m_size = m_options.asciiTransfer ? -1 : static_cast<int64_t>(length);
        m_acceptsRanges = false;
    } else {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (m_probe) {
            if (status < 200 || status >= 300 || status == 206) {
                m_error = "HTTP status " + std::to_string(status);
                return false;
            }
            m_size = static_cast<int64_t>(length);
            m_acceptsRanges = m_headers.acceptRanges && m_size > 0;
        } else if (status != 206 || !m_headers.contentRange ||
                   m_headers.contentRange->first != m_requestBegin) {
            m_error = "HTTP status " + std::to_string(status) + " for a range request";
            return false;
        }
    }
    if (m_probe && m_size >= 0)
        m_segment->end = m_size;
    return true;
}

bool Connection::finish(CURLcode code, std::string* error)
{
    if (code == CURLE_OK && !m_checked) {
        // An empty body never reached the body callback.
        if (!checkResponse()) {
            *error = m_error;
            return false;
        }
        m_checked = true;
    }
    if (code == CURLE_WRITE_ERROR && m_reachedEnd && m_error.empty())
        code = CURLE_OK;
    if (code == CURLE_OK && !flush())
        code = CURLE_WRITE_ERROR;
    if (code != CURLE_OK) {
        *error = !m_error.empty() ? m_error : std::string(curl_easy_strerror(code));
        return false;
    }
    if (m_segment->end < 0)
        m_segment->end = m_segment->pos;  // the size was unknown: the body ended it
    if (!m_segment->complete()) {
        *error = "the body ended early";
        return false;
    }
    return true;
}

void Connection::resume()
{
    m_held = false;
    m_lastActivity = Clock::now();
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

bool Connection::stalled(Clock::time_point now) const
{
    if (m_held)
        return false;
    using std::chrono::milliseconds;
    const auto& o = m_options;
    if (m_lastActivity)
        return now - *m_lastActivity > milliseconds(o.receiveTimeoutMs);
    if (m_connectedAt)
        return now - *m_connectedAt > milliseconds(int64_t{o.sendTimeoutMs} + o.receiveTimeoutMs);
    return now - m_started >
           milliseconds(int64_t{o.connectTimeoutMs} + o.sendTimeoutMs + o.receiveTimeoutMs);
}

}  // namespace rf
