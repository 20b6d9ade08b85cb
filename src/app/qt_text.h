#pragma once
#include <string>
#include <string_view>

class QString;

namespace rf {

// System text (code page 936) to and from Qt; the only place text crosses into widgets.
QString toQString(std::string_view ansi);
std::string fromQString(const QString& text);
// A UTF-8 literal of the source as system text: ansiText("等待下载").
std::string ansiText(std::string_view utf8);

}  // namespace rf
