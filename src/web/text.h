#pragma once
// System text: std::string holding code-page-936 (GBK) bytes. Positions count bytes
// from 1; a search that finds nothing gives -1; a start position below 1 means the start.
// Searches step over double-byte characters as units.

#include <string>
#include <string_view>
#include <vector>

namespace rf {

// Counted bytes that may hold zero bytes (a body, UTF-16 units, ...).
using Bytes = std::string;

int findText(std::string_view text, std::string_view needle, int startPos = 1, bool ignoreCase = false);
// Position of the last occurrence that lies wholly before position `before` (1-based), or -1.
int findLastText(std::string_view text, std::string_view needle, int before);
bool containsText(std::string_view text, std::string_view needle, bool ignoreCase = false);
// Removes ASCII spaces and full-width spaces (A1 A1) at both ends.
std::string trimText(std::string_view text);
// Folds ASCII letters only; double-byte characters are left alone.
std::string toLowerAscii(std::string_view text);
// Keeps empty pieces between adjacent separators; adds none for a separator at the very end.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);
std::string joinText(const std::vector<std::string>& items, std::string_view separator);
std::string replaceText(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase = false);
// Leading decimal digits; 0 when there are none.
int toInt(std::string_view text);
// The text up to, not including, its first zero byte.
std::string untilZero(std::string_view bytes);

}  // namespace rf
