/*
 * Merges cookie strings. The new cookies' items come first, and an old item is kept only when no
 * new item has the same name. Items ending in "=deleted" are dropped, and uniqueItems then removes
 * exact repeats.
 */
#include "cookies.h"

#include <unordered_set>

#include "text.h"

namespace rf {

namespace {

std::string withoutSpaces(std::string_view text)
{
    // Removes ASCII spaces, then every occurrence of the two-byte sequence.
    return replaceText(replaceText(text, " ", ""), "\xA1\xA1", "");
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string mergeCookies(std::string& oldCookies, std::string& newCookies)
{
    oldCookies = withoutSpaces(oldCookies);
    newCookies = withoutSpaces(newCookies);
    std::vector<std::string> result = splitText(newCookies, ";");
    for (const std::string& item : splitText(oldCookies, ";")) {
        // An old item is appended only if no item already in result shares its name, so new values
        // take precedence.
        if (!hasCookie(result, cookieName(item)))
            result.push_back(item);
    }
    oldCookies.clear();
    for (const std::string& item : result) {
        if (!endsWith(item, "=deleted"))
            oldCookies += item + "; ";
    }
    // Trims the trailing "; " left by the loop; an empty result stays empty.
    oldCookies.resize(oldCookies.size() >= 2 ? oldCookies.size() - 2 : 0);
    oldCookies = uniqueItems(oldCookies, "; ");
    return oldCookies;
}

std::string cookieName(std::string_view item)
{
    const int equals = findText(item, "=");
    // A find result not above 0 makes the whole item the name; either way the name is trimmed.
    return trimText(equals > 0 ? item.substr(0, static_cast<size_t>(equals) - 1) : item);
}

bool hasCookie(const std::vector<std::string>& items, std::string_view name)
{
    for (const std::string& item : items) {
        if (cookieName(item) == name)
            return true;
    }
    return false;
}

std::string uniqueItems(std::string_view text, std::string_view separator)
{
    std::unordered_set<std::string> seen;
    std::string out;
    for (std::string& item : splitText(text, separator)) {
        // The first occurrence keeps its place and later repeats are skipped.
        if (seen.insert(item).second) {
            out += item;
            out += separator;
        }
    }
    out.resize(out.size() >= separator.size() ? out.size() - separator.size() : 0);
    return out;
}

int indexOfItem(const std::vector<std::string>& items, std::string_view item)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

}  // namespace rf
