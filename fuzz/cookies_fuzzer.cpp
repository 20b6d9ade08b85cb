// mergeCookies and its helpers over arbitrary cookie texts. Input: one options byte (unused
// by the merge; bits 0-1 pick the separator for uniqueItems), then the fields old cookies
// and new cookies.

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "web/cookies.h"
#include "web/text.h"

using namespace rf;
using namespace rf::fuzz;

namespace {

bool endsWithDeleted(std::string_view item)
{
    constexpr std::string_view kDeleted = "=deleted";
    return item.size() >= kDeleted.size() && item.substr(item.size() - kDeleted.size()) == kDeleted;
}

bool contains(const std::vector<std::string>& items, const std::string& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

constexpr std::string_view kSeparators[] = {"; ", ";", ",", "\xA1\xA1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzInput input = splitInput(data, size, 2);
    std::string oldCookies(input.fields[0]);
    std::string newCookies(input.fields[1]);
    const bool wellFormed = isWellFormedGbk(oldCookies) && isWellFormedGbk(newCookies);

    const std::string result = mergeCookies(oldCookies, newCookies);
    FUZZ_CHECK(result == oldCookies);
    FUZZ_CHECK(findText(newCookies, " ") < 0);
    FUZZ_CHECK(findText(newCookies, "\xA1\xA1") < 0);

    // The items only line up again where no lone lead byte swallows a separator.
    if (wellFormed) {
        const std::string oldClean = replaceText(replaceText(input.fields[0], " ", ""), "\xA1\xA1", "");
        const std::vector<std::string> oldItems = splitText(oldClean, ";");
        const std::vector<std::string> newItems = splitText(newCookies, ";");
        const std::vector<std::string> merged = splitText(result, "; ");
        std::set<std::string> seen;
        for (const std::string& item : merged) {
            FUZZ_CHECK(!endsWithDeleted(item));
            FUZZ_CHECK(seen.insert(item).second);
            FUZZ_CHECK(contains(newItems, item) || contains(oldItems, item));
        }
        // The answer's cookies all stay (an empty item at the end may go with its separator).
        for (const std::string& item : newItems) {
            if (!endsWithDeleted(item) && !item.empty())
                FUZZ_CHECK(contains(merged, item));
        }
        // The first old cookie of a name stays unless the answer sets or deletes that name.
        std::set<std::string> oldNames;
        for (const std::string& item : oldItems) {
            const std::string name = cookieName(item);
            if (oldNames.insert(name).second && !item.empty() && !endsWithDeleted(item) && !hasCookie(newItems, name))
                FUZZ_CHECK(hasCookie(merged, name));
        }
    }

    const std::vector<std::string> items = splitText(input.fields[1], ";");
    for (size_t i = 0; i < items.size() && i < 64; ++i) {
        const int index = indexOfItem(items, items[i]);
        FUZZ_CHECK(index >= 1 && static_cast<size_t>(index) <= i + 1 && items[index - 1] == items[i]);
        FUZZ_CHECK(hasCookie(items, cookieName(items[i])));
        const std::string name = cookieName(items[i]);
        FUZZ_CHECK(trimText(name) == name);
    }

    const std::string_view separator = kSeparators[input.options % std::size(kSeparators)];
    const std::string unique = uniqueItems(input.fields[0], separator);
    FUZZ_CHECK(unique.size() <= input.fields[0].size());
    if (isWellFormedGbk(input.fields[0])) {
        std::set<std::string> seen;
        for (const std::string& item : splitText(unique, separator))
            FUZZ_CHECK(seen.insert(item).second);
    }
    return 0;
}
