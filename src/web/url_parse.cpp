/*
 * Splits a web address into its host, port and path, all with the code-page text helpers. urlHost
 * either cuts the host from between the scheme and the next slash or, when a label count is given,
 * counts dots back from the end. urlPort and urlPath both start from urlHost's result, so all
 * three agree on what the host is.
 */
#include "url_parse.h"

#include "text.h"
#include "text_between.h"

namespace rf {

namespace {

std::string cutPort(std::string host)
{
    // "a.test:8080" has its colon at position 7, so the host is cut to its first 6 bytes,
    // "a.test".
    const int colon = findText(host, ":");
    if (colon > 0)
        host.resize(static_cast<size_t>(colon) - 1);
    return host;
}

std::string textAfter(const std::string& text, int position)
{
    // A position below 1 (no dot found) keeps the whole text; otherwise the 1-based dot position,
    // read as a 0-based index, starts just after the dot.
    return position < 1 ? text : text.substr(static_cast<size_t>(position));
}

std::string hostByLabels(std::string_view address, bool rootDomainOnly, int levels)
{
    std::string text = replaceText(replaceText(toLowerAscii(address), "http://", ""), "https://", "");
    const int slash = findText(text, "/");
    if (slash > 0)
        text.resize(static_cast<size_t>(slash) - 1);
    int h = static_cast<int>(text.size());
    for (int i = 0; i < levels && h != -1; ++i)
        h = findLastText(text, ".", h);
    const int l = h == -1 ? -1 : findLastText(text, ".", h);
    if (rootDomainOnly)
        return textAfter(text, l);
    if (l == -1)
        return text;
    return textAfter(text, findLastText(text, ".", l));
}

}  // namespace

std::string urlHost(std::string_view address, bool rootDomainOnly, bool keepPort, std::optional<int> levels)
{
    std::string host;
    if (levels) {
        host = hostByLabels(address, rootDomainOnly, *levels);
    } else {
        std::string text = toLowerAscii(address);
        if (text.empty() || text.back() != '/')
            text += '/';
        if (text.compare(0, 8, "https://") == 0) {
            host = textBetween(text, "https://", "/");
        } else {
            if (!containsText(text, "http://"))
                text.insert(0, "http://");
            host = textBetween(text, "http://", "/");
        }
        if (rootDomainOnly) {
            const std::vector<std::string> labels = splitText(host, ".");
            if (labels.size() > 1)
                host = labels[labels.size() - 2] + "." + labels.back();
        }
    }
    return keepPort ? host : cutPort(host);
}

int urlPort(std::string_view address)
{
    const std::string host = urlHost(address, false, true);
    const int colon = findLastText(host, ":", static_cast<int>(host.size()) + 1);
    if (colon > 0)
        return toInt(std::string_view(host).substr(static_cast<size_t>(colon)));
    return toLowerAscii(address.substr(0, 5)) == "https" ? 443 : 80;
}

std::string urlPath(std::string_view address)
{
    const std::string host = urlHost(address);
    // The slash search starts at the host, so the "//" of the scheme is never taken as the start
    // of the path.
    const int a = findText(address, host, 1, true);
    const int b = findText(address, "/", a);
    if (b < 0)
        return "/";
    return std::string(address.substr(static_cast<size_t>(b) - 1));
}

}  // namespace rf
