#include "update_check.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "background_fetch.h"
#include "message_box.h"
#include "open_address.h"
#include "program_end.h"
#include "qt_text.h"
#include "web/text.h"

namespace rf {
namespace {

// Two small text files: anything larger is not what was asked for.
constexpr FetchLimits kUpdateLimits{10000, 30000, 64u << 10};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trimSpaces(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The numbers of a version, each without leading zeros; none when the text is not a version.
std::optional<std::vector<std::string_view>> versionNumbers(std::string_view text)
{
    text = trimSpaces(text);
    if (text.empty())
        return std::nullopt;
    std::vector<std::string_view> numbers;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        std::string_view number =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (number.empty())
            return std::nullopt;
        for (char c : number) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        while (number.size() > 1 && number.front() == '0')
            number.remove_prefix(1);
        numbers.push_back(number);
        if (dot == std::string_view::npos)
            return numbers;
        start = dot + 1;
    }
}

// Compares numbers written without leading zeros, of any length.
int compareNumbers(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

FetchSlot& updateFetch()
{
    // Never destroyed: the check runs once per run and its result may come while the program ends.
    static FetchSlot* slot = new FetchSlot;
    return *slot;
}

void announceUpdate(const std::string& downloadAddress)
{
    messageBox(ansiText("发现最新版本，需要更新！确认后打开下载地址！"));
    openAddress(std::string(trimSpaces(downloadAddress)));
    endProgram(0);
}

}  // namespace

bool isNewerVersion(std::string_view published, std::string_view own)
{
    const auto theirs = versionNumbers(published);
    const auto ours = versionNumbers(own);
    if (!theirs || !ours)
        return false;
    for (size_t i = 0; i < std::max(theirs->size(), ours->size()); ++i) {
        const std::string_view a = i < theirs->size() ? (*theirs)[i] : "0";
        const std::string_view b = i < ours->size() ? (*ours)[i] : "0";
        if (const int order = compareNumbers(a, b); order != 0)
            return order > 0;
    }
    return false;
}

void checkForUpdate(const std::string& vendorBase)
{
    FetchSlot& slot = updateFetch();
    // Both files are asked for, the version first, whatever the version says.
    fetchInBackground(
        slot, vendorBase + "/ls/ver.txt",
        [&slot, addressFile = vendorBase + "/ls/dz.txt"](const PageFetch& version) {
            const std::string published = version.ok ? untilZero(version.body) : std::string();
            fetchInBackground(
                slot, addressFile,
                [published](const PageFetch& address) {
                    if (isNewerVersion(published))
                        announceUpdate(address.ok ? untilZero(address.body) : std::string());
                },
                kUpdateLimits);
        },
        kUpdateLimits);
}

}  // namespace rf
