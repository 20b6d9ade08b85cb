#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Folds the cookies a response set into the caller's cookie text. Both arguments are
// rewritten (spaces removed); the result equals the new value of oldCookies.
std::string mergeCookies(std::string& oldCookies, std::string& newCookies);
std::string cookieName(std::string_view item);
bool hasCookie(const std::vector<std::string>& items, std::string_view name);
std::string uniqueItems(std::string_view text, std::string_view separator);
// 1-based index of the first equal item, or -1.
int indexOfItem(const std::vector<std::string>& items, std::string_view item);

}  // namespace rf
