#pragma once
// What a failed comparison of a batch window test needs to be understood from its log alone:
// each row's status and why it failed, and every request the demo site saw.
#include <string>

#include "app/list_control.h"
#include "demo_site.h"
#include "web/codepage.h"

namespace rf::test {

inline std::string rowsAndRequests(const ListControl& soundList, const demo::DemoSite& site)
{
    std::string text;
    for (int row = 0; row < soundList.rowCount(); ++row)
        text += std::to_string(row) + ": " + ansiToUtf8(soundList.cell(row, 3)) + " " +
                ansiToUtf8(soundList.cell(row, 4)) + "\n";
    for (const std::string& target : site.requestLog())
        text += "  " + target + "\n";
    return text;
}

}  // namespace rf::test
