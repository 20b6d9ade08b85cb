#pragma once
// Short names for the tests' text conversions: the system's text (code page 936) from UTF-8
// and back, and lists compared as one text so that a failure shows them whole.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "web/codepage.h"

namespace rf::test {

inline std::string a(const std::string& utf8)
{
    return utf8ToAnsi(utf8);
}

inline std::string u(const std::string& ansi)
{
    return ansiToUtf8(ansi);
}

inline QString joined(const std::vector<std::string>& items)
{
    QStringList list;
    for (const std::string& item : items)
        list << QString::fromStdString(item);
    return list.join(QStringLiteral(" | "));
}

}  // namespace rf::test
