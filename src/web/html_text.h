#pragma once
#include <string>

namespace rf {

// Text as a person reads it from a piece of HTML (system text in and out): markup removed,
// entities decoded, runs of white space made one space, both ends trimmed. Script and style
// contents are not text.
std::string htmlToText(const std::string& ansiHtml);
// The same, keeping the text's own storage where it is already plain and trimmed (the common
// case of a name read from a page of thousands).
std::string htmlToText(std::string&& ansiHtml);

}  // namespace rf
