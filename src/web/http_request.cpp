#include "http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "codepage.h"
#include "cookies.h"
#include "http_cookie_store.h"
#include "http_request_plan.h"
#include "http_ca_bundle.h"
#include "percent_encoding.h"
#include "text_between.h"

namespace rf {

namespace {

// The header query's buffer: a block must fit with its terminating zero.
constexpr std::size_t kResponseHeaderBuffer = 5000;
// WinINet's default connect and receive timeouts.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kReceiveTimeoutSeconds = 30;

struct EasyCloser {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<Bytes*>(body)->append(data, size * count);
    return size * count;
}

// Keeps the header block of the latest response only: each status line starts a new one.
std::size_t collectHeaderLine(char* data, std::size_t size, std::size_t count, void* block)
{
    auto* text = static_cast<std::string*>(block);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
        text->clear();
    text->append(line);
    return size * count;
}

bool needsEscape(unsigned char c)
{
    return c <= 0x20 || c >= 0x7f;
}

std::string curlUrl(const HttpRequestPlan& plan)
{
    std::string host = plan.host;
    if (host.find(':') != std::string::npos && !host.starts_with("["))
        host = "[" + host + "]";
    // Port 0 stands for the default port of the scheme, as in a WinINet connection.
    const int port = plan.port != 0 ? plan.port : (plan.secure ? 443 : 80);
    return std::string(plan.secure ? "https://" : "http://") + host + ":" + std::to_string(port) +
           percentEncode(plan.path, needsEscape);
}

// The block's lines go out as they are. libcurl drops a line whose value is empty unless it
// is written "Name;", and adds "Expect: 100-continue" to larger bodies unless told not to.
curl_slist* headerList(const std::string& block)
{
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (std::string& line : splitText(block, "\r\n")) {
        if (line.empty())
            continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos && trimText(line.substr(colon + 1)).empty())
            line = line.substr(0, colon) + ";";
        if (toLowerAscii(line).starts_with("expect:") || toLowerAscii(line).starts_with("expect;"))
            hasExpect = true;
        list = curl_slist_append(list, line.c_str());
    }
    if (!hasExpect)
        list = curl_slist_append(list, "Expect:");
    return list;
}

std::string cookiesFromHeaders(const std::string& headers)
{
    std::string result;
    for (const std::string& line : splitText(headers, "\r\n")) {
        if (!containsText(line, "Set-Cookie"))
            continue;
        if (containsText(line, ";"))
            result += trimText(textBetween(line, "Set-Cookie:", ";"));
        else
            result += trimText(replaceText(line, "Set-Cookie:", ""));
        result += "; ";
    }
    if (!result.empty())
        result.resize(result.size() - 2);
    return result;
}

// The options every request shares: address, protocol, agent, header lines, redirect and
// cookie policy, no proxy unless planned, certificate checks.
void applyRequestOptions(CURL* h, const HttpRequestPlan& plan, curl_slist* lines)
{
    const std::string address = curlUrl(plan);
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, plan.agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lines);

    // Redirects: followed unless refused; a plain request may be sent on to https, a secure
    // one is never sent back to plain http.
    if (!(plan.flags & kFlagNoAutoRedirect)) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, (plan.flags & kFlagSecure) ? "https" : "http,https");
    }
    if (!(plan.flags & kFlagNoCookies))
        HttpCookieStore::instance().attach(h);

    // An empty proxy address also keeps libcurl away from the proxy environment variables.
    const std::string proxy = proxyForRequest(plan);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    const std::string caFile = httpCaBundle();
    if (!caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
}

}  // namespace

Bytes httpRequest(const std::string& url, int method, const std::string& postText, std::string* cookies,
                  std::string* responseCookies, std::string* headers, std::string* responseHeaders, bool noRedirect,
                  Bytes* postBytes, const std::optional<std::string>& proxyServer)
{
    std::string headersScratch;
    std::string responseCookiesScratch;
    std::string responseHeadersScratch;
    Bytes postBytesScratch;
    std::string& headerText = headers ? *headers : headersScratch;
    std::string& cookiesOut = responseCookies ? *responseCookies : responseCookiesScratch;
    std::string& headersOut = responseHeaders ? *responseHeaders : responseHeadersScratch;
    Bytes& body = postBytes ? *postBytes : postBytesScratch;

    const HttpRequestPlan plan = planHttpRequest(url, method, cookies, headerText, noRedirect, proxyServer);
    // An address without a host cannot be connected to: no request, nothing written back.
    if (plan.host.empty())
        return {};
    std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
    if (!easy)
        return {};
    CURL* h = easy.get();

    headerText = plan.headerBlock;
    std::unique_ptr<curl_slist, ListCloser> lines(headerList(plan.headerBlock));

    applyRequestOptions(h, plan, lines.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kReceiveTimeoutSeconds);

    if (plan.sendsBody) {
        if (body.empty())
            body = postText;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    // Only a GET with a body needs its verb spelled out; a POST redirected by 301, 302 or 303
    // must still turn into a GET.
    if (plan.sendsBody && plan.verb != "POST")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());

    Bytes result;
    std::string rawHeaders;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &rawHeaders);

    // A failed transfer is not reported: the body is whatever arrived.
    curl_easy_perform(h);
    easy.reset();

    // No block, or one too large for the query: the prepared spaces stay in place.
    if (rawHeaders.empty() || rawHeaders.size() + 1 > kResponseHeaderBuffer)
        headersOut.assign(kResponseHeaderBuffer, ' ');
    else
        headersOut = untilZero(rawHeaders);
    headersOut = replaceText(headersOut, "Set-Cookie", "Set-Cookie", true);

    cookiesOut = cookiesFromHeaders(headersOut);
    if (cookies)
        mergeCookies(*cookies, cookiesOut);
    return result;
}

std::string fetchPage(const std::string& url)
{
    return untilZero(httpRequest(url));
}

namespace {

struct BoundedBody {
    CURL* easy;
    Bytes* body;
    size_t maxBytes;
    bool tooLarge = false;
    bool sized = false;
};

// Stops the transfer (a write error) once the body would pass its bound. The first block of
// a response sizes the body from its Content-Length (within the bound), so a large page is
// not copied again and again as it grows.
std::size_t appendBounded(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* bounded = static_cast<BoundedBody*>(target);
    const std::size_t length = size * count;
    if (bounded->body->size() + length > bounded->maxBytes) {
        bounded->tooLarge = true;
        return 0;
    }
    if (!bounded->sized) {
        bounded->sized = true;
        curl_off_t expected = -1;
        if (curl_easy_getinfo(bounded->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
            expected > 0)
            bounded->body->reserve(std::min(static_cast<size_t>(expected), bounded->maxBytes));
    }
    bounded->body->append(data, length);
    return length;
}

std::string failureText(CURLcode code, bool connected)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return utf8ToAnsi(connected ? "响应超时" : "连接超时");
    case CURLE_COULDNT_RESOLVE_HOST:
        return utf8ToAnsi("找不到服务器");
    case CURLE_COULDNT_CONNECT:
        return utf8ToAnsi("无法连接");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return utf8ToAnsi("连接中断");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
        return utf8ToAnsi("安全连接失败");
    case CURLE_URL_MALFORMAT:
        return utf8ToAnsi("地址无效");
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return utf8ToAnsi("转向无效");
    default:
        return utf8ToAnsi("连接失败");
    }
}

}  // namespace

PageFetch fetchPageWithin(const std::string& url, const FetchLimits& limits)
{
    PageFetch result;
    const HttpRequestPlan plan = planHttpRequest(url, 0, nullptr, "", false, std::nullopt);
    if (plan.host.empty()) {
        result.error = utf8ToAnsi("地址无效");
        result.kind = FailureKind::Other;
        return result;
    }
    std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
    if (!easy) {
        result.error = utf8ToAnsi("连接失败");
        result.kind = FailureKind::Other;
        return result;
    }
    CURL* h = easy.get();
    std::unique_ptr<curl_slist, ListCloser> lines(headerList(plan.headerBlock));
    applyRequestOptions(h, plan, lines.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);

    BoundedBody bounded{h, &result.body, limits.maxBytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBounded);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bounded);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);

    if (bounded.tooLarge) {
        result.error = utf8ToAnsi("页面过大");
        result.kind = FailureKind::Other;
    } else if (code != CURLE_OK) {
        result.error = failureText(code, connectTime > 0 || result.status != 0);
        result.kind = failureKindOf(code);
    } else if (result.status >= 400 || result.status == 0) {
        result.error = "HTTP " + std::to_string(result.status);
        result.kind = FailureKind::HttpStatus;
        curl_off_t retryAfter = 0;
        if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
            result.retryAfterSeconds = static_cast<int64_t>(retryAfter);
    } else {
        result.ok = true;
    }
    return result;
}

}  // namespace rf
