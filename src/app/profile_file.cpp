/*
 * Reads and rewrites single values in INI files by holding the whole file as a list of lines, each
 * with its own terminator. readLines splits the bytes, and find locates the first matching section
 * and the first matching key inside it. The read and write functions act on that result. Writing
 * changes only the line it touches or adds a line or two, then writes every line back with the
 * terminator it had, so other content and line endings survive.
 */
#include "profile_file.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "web/text.h"

namespace rf {
namespace {

// Body plus terminator reproduces the line's bytes exactly.
struct Line {
    std::string body;        // without its line break
    std::string terminator;  // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> readLines(const std::string& path)
{
    std::vector<Line> lines;
    // Binary so "\r\n" reaches the splitter intact; a missing file gives no lines, which writing
    // treats as an empty file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return lines;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        // Bytes after the last "\n" form a last line without terminator; a file that ends in "\n"
        // adds no empty line.
        if (lf == std::string::npos) {
            lines.push_back({bytes.substr(start), ""});
            break;
        }
        size_t end = lf;
        std::string terminator = "\n";
        // A "\r" counts as part of the break only right before "\n"; a lone "\r" stays in the
        // body.
        if (end > start && bytes[end - 1] == '\r') {
            --end;
            terminator = "\r\n";
        }
        lines.push_back({bytes.substr(start, end - start), terminator});
        start = lf + 1;
    }
    return lines;
}

std::string trimBlanks(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return std::string(text.substr(b, e - b));
}

bool sameName(std::string_view a, std::string_view b)
{
    return toLowerAscii(a) == toLowerAscii(b);
}

// The section name of a "[name]" line.
std::optional<std::string> sectionName(const std::string& body)
{
    const std::string line = trimBlanks(body);
    if (line.empty() || line[0] != '[')
        return std::nullopt;
    // "]" can be the second byte of a double-byte character: search by characters.
    const int close = findText(line, "]", 2);
    // Without a closing bracket the whole rest of the line after "[" is taken as the name.
    const std::string_view inner =
        std::string_view(line).substr(1, close < 0 ? std::string_view::npos : static_cast<size_t>(close) - 2);
    return trimBlanks(inner);
}

// The key of a "key=value" line, and where its value starts.
std::optional<std::string> keyName(const std::string& body, size_t* valueStart)
{
    // Only the first "=" splits, so a value may itself contain "="; the value start is the byte
    // right after it, blanks included.
    const size_t eq = body.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    if (valueStart != nullptr)
        *valueStart = eq + 1;
    return trimBlanks(std::string_view(body).substr(0, eq));
}

struct Found {
    int section = -1;     // index of the section's header line
    int sectionEnd = -1;  // index after its last line
    int key = -1;         // index of the key's line
    size_t valueStart = 0;
};

// Scans once. Before the section is found it looks only at headers; after that, the next header
// ends the section and the scan. A later section of the same name is never reached, and inside the
// section the first matching key wins. E.g. lines "[a]", "x=1", "[b]" with section a and key x
// give section 0, key 1, valueStart 2, sectionEnd 2.
Found find(const std::vector<Line>& lines, const std::string& section, const std::string& key)
{
    Found f;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const std::optional<std::string> name = sectionName(lines[i].body);
        if (f.section >= 0) {
            if (name) {
                f.sectionEnd = i;
                return f;
            }
            size_t valueStart = 0;
            const std::optional<std::string> k = keyName(lines[i].body, &valueStart);
            if (f.key < 0 && k && sameName(*k, key)) {
                f.key = i;
                f.valueStart = valueStart;
            }
        } else if (name && sameName(*name, section)) {
            f.section = i;
        }
    }
    // Reached when the section runs to the end of the file or was never found; in the latter case
    // section and key stay -1.
    f.sectionEnd = static_cast<int>(lines.size());
    return f;
}

}  // namespace

std::string readProfileString(const std::string& path, const std::string& section, const std::string& key)
{
    const std::vector<Line> lines = readLines(path);
    const Found f = find(lines, section, key);
    if (f.key < 0)
        return {};
    std::string value = trimBlanks(std::string_view(lines[f.key].body).substr(f.valueStart));
    // Quotes go only when both ends hold the same one: 'x' gives x, while "x' is kept whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value)
{
    std::vector<Line> lines = readLines(path);
    const Found f = find(lines, section, key);
    if (f.key >= 0) {
        Line& line = lines[f.key];
        // The key is written back trimmed with no blanks around "="; a last line without a break
        // gets one, since more lines may follow after a later write.
        line.body = *keyName(line.body, nullptr) + "=" + value;
        if (line.terminator.empty())
            line.terminator = "\r\n";
    } else if (f.section >= 0) {
        // After the section's last non-blank line, so blank lines before the next section stay there.
        int at = f.sectionEnd;
        // E.g. header at 0, "k=1" at 1, a blank line at 2, the next header at 3: at goes from 3 to
        // 2, so the new key lands before the blank. at never drops below the line after the
        // header.
        while (at > f.section + 1 && trimBlanks(lines[at - 1].body).empty())
            --at;
        // The line before the insertion point may be the file's last line without a break; it gets
        // one so the new key starts its own line.
        if (lines[at - 1].terminator.empty())
            lines[at - 1].terminator = "\r\n";
        lines.insert(lines.begin() + at, Line{key + "=" + value, "\r\n"});
    } else {
        // Same for the file's last line before a new section is appended.
        if (!lines.empty() && lines.back().terminator.empty())
            lines.back().terminator = "\r\n";
        lines.push_back({"[" + section + "]", "\r\n"});
        lines.push_back({key + "=" + value, "\r\n"});
    }
    // The whole file is rewritten from the lines; a file that did not exist is created here.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    for (const Line& line : lines)
        out << line.body << line.terminator;
    out.flush();
    // True only when every write and the flush succeeded.
    return static_cast<bool>(out);
}

}  // namespace rf
