#pragma once
#include <string>

namespace rf {

// Text as a person reads it from a piece of HTML (system text in and out): markup removed,
// entities decoded, runs of white space made one space, both ends trimmed. Script and style
// contents are not text.
std::string htmlToText(const std::string& ansiHtml);

}  // namespace rf
