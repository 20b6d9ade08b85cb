/*
 * Turns a request's inputs into an HttpRequestPlan before any network work. planHttpRequest
 * settles the verb, scheme, agent, host, port, path, flags and full header block. proxyForRequest
 * later reads the plan's proxy list and picks the entry for its scheme.
 */
#include "http_request_plan.h"

#include "text.h"
#include "text_between.h"
#include "url_parse.h"

namespace rf {

namespace {

// The agent is the text after User-Agent: up to the line break, trimmed; if that is blank,
// textAfterColon of the whole header text is used.
std::string userAgentFor(std::string_view headers)
{
    if (!containsText(headers, "User-Agent:", true))
        return kDefaultUserAgent;
    std::string agent = trimText(textBetween(headers, "User-Agent:", "\r\n"));
    if (agent.empty())
        agent = textAfterColon(headers);
    return agent;
}

// Missing Accept, Accept-Language and Content-Type lines are appended in that order, even for a
// GET; empty headers start the block with Accept, so there is no leading line break.
std::string headerBlockFor(std::string_view headers, const std::string* cookies)
{
    std::string block(headers);
    if (block.empty())
        block = "Accept: */*";
    else if (!containsText(block, "Accept:"))
        block += "\r\nAccept: */*";
    if (!containsText(block, "Accept-Language:"))
        block += "\r\nAccept-Language: zh-cn";
    if (!containsText(block, "Content-Type:"))
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (cookies && !cookies->empty())
        block += "\r\nCookie: " + *cookies;
    return block;
}

bool isListSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ';';
}

}  // namespace

HttpRequestPlan planHttpRequest(std::string_view url, int method, const std::string* cookies, std::string_view headers,
                                bool noRedirect, const std::optional<std::string>& proxyServer)
{
    HttpRequestPlan plan;
    plan.verb = method == 1 ? "POST" : "GET";
    plan.secure = toLowerAscii(url.substr(0, 5)) == "https";
    plan.agent = userAgentFor(headers);
    if (proxyServer) {
        plan.accessType = kAccessProxy;
        // A plain request gets "http=server", which proxyForRequest matches for http only; a
        // secure one keeps the bare server, used as the generic entry.
        plan.proxyList = plan.secure ? *proxyServer : "http=" + *proxyServer;
    }
    plan.host = urlHost(url);
    plan.port = urlPort(url);
    plan.flags = kFlagReload | kFlagNeedFile;
    // Caller-supplied cookies, even empty ones, keep the shared store off; only non-empty ones go
    // out in a Cookie line.
    if (cookies)
        plan.flags |= kFlagNoCookies;
    if (noRedirect)
        plan.flags |= kFlagNoAutoRedirect;
    plan.flags |= plan.secure ? kFlagSecure : kFlagIgnoreRedirectToHttps;
    plan.path = urlPath(url);
    plan.headerBlock = headerBlockFor(headers, cookies);
    plan.sendsBody = method != 0;
    return plan;
}

// Reads the list as WinINet does: entries split by blanks or ';', each either "scheme=server"
// for one scheme or a bare server for every scheme; the scheme's own entry wins.
std::string proxyForRequest(const HttpRequestPlan& plan)
{
    if (plan.accessType != kAccessProxy)
        return {};
    // Example: "http=a:1 b:2 https=c:3" gives c:3 to a secure plan and a:1 to a plain one;
    // "b:2;d:4" gives b:2 to both.
    const std::string scheme = plan.secure ? "https=" : "http=";
    std::string generic;
    const std::string& list = plan.proxyList;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isListSeparator(list[i]))
            ++i;
        std::size_t end = i;
        while (end < list.size() && !isListSeparator(list[end]))
            ++end;
        const std::string entry = list.substr(i, end - i);
        i = end;
        if (entry.empty())
            continue;
        const auto equals = entry.find('=');
        if (equals == std::string::npos) {
            if (generic.empty())
                generic = entry;
        } else if (toLowerAscii(entry.substr(0, equals + 1)) == scheme) {
            return entry.substr(equals + 1);
        }
    }
    return generic;
}

}  // namespace rf
