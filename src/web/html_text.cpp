#include "html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <cstring>
#include <mutex>

#include "codepage.h"

namespace rf {
namespace {

bool isNamed(const xmlNode* node, const char* name)
{
    return node->name != nullptr && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Elements that a reader sees as a break between the words around them.
bool breaksWords(const xmlNode* node)
{
    for (const char* name : {"br", "p", "div", "li", "td", "th", "tr", "h1", "h2", "h3", "h4", "h5", "h6"}) {
        if (isNamed(node, name))
            return true;
    }
    return false;
}

void collectText(const xmlNode* node, std::string& out)
{
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr)
                out += reinterpret_cast<const char*>(node->content);
        } else if (node->type == XML_ELEMENT_NODE) {
            if (isNamed(node, "script") || isNamed(node, "style"))
                continue;
            const bool gap = breaksWords(node);
            if (gap)
                out += ' ';
            collectText(node->children, out);
            if (gap)
                out += ' ';
        }
    }
}

// Collapses ASCII white space and no-break spaces (UTF-8) into single spaces, trimmed.
std::string collapseSpaces(const std::string& utf8)
{
    std::string out;
    bool pendingSpace = false;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xA0) {
            space = true;
            ++i;
        }
        if (space) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += static_cast<char>(c);
    }
    return out;
}

// Text with no markup and no entity only needs its white space collapsed. In code page 936
// "<", "&" and the white space characters never occur inside a double-byte character, so the
// bytes can be looked at one by one.
std::string collapseAsciiSpaces(const std::string& ansi)
{
    std::string out;
    out.reserve(ansi.size());
    bool pendingSpace = false;
    for (const char c : ansi) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

bool isPlainText(const std::string& ansi)
{
    for (const char c : ansi) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (c == '<' || c == '&' || byte == 0x7F || (byte < 0x20 && !space))
            return false;
    }
    return true;
}

// Plain text whose white space is single spaces between words, nothing to collapse, in one
// pass: a byte below '!' other than a single inner space, '<', '&' or DEL rules it out.
bool isPlainAndCollapsed(const std::string& ansi)
{
    static constexpr auto kSuspect = [] {
        std::array<bool, 256> table{};
        for (int byte = 0; byte <= ' '; ++byte)
            table[static_cast<size_t>(byte)] = true;
        table['<'] = table['&'] = table[0x7F] = true;
        return table;
    }();
    if (!ansi.empty() && (ansi.front() == ' ' || ansi.back() == ' '))
        return false;
    char previous = 0;
    for (const char c : ansi) {
        if (kSuspect[static_cast<unsigned char>(c)] && (c != ' ' || previous == ' '))
            return false;
        previous = c;
    }
    return true;
}

}  // namespace

std::string htmlToText(const std::string& ansiHtml)
{
    if (ansiHtml.empty())
        return {};
    // Most names are plain text: a page of thousands of sounds need not parse each one. Text
    // with markup, an entity or a control character goes through the parser.
    if (isPlainText(ansiHtml))
        return collapseAsciiSpaces(ansiHtml);
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    const std::string utf8 = ansiToUtf8(ansiHtml);
    htmlDocPtr doc = htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc == nullptr)
        return {};
    std::string text;
    collectText(doc->children, text);
    xmlFreeDoc(doc);
    return utf8ToAnsi(collapseSpaces(text));
}

std::string htmlToText(std::string&& ansiHtml)
{
    if (isPlainAndCollapsed(ansiHtml))
        return std::move(ansiHtml);
    return htmlToText(static_cast<const std::string&>(ansiHtml));
}

}  // namespace rf
