#include "update_check.h"

#include <algorithm>

#include "program_end.h"
#include "message_box.h"
#include "open_address.h"
#include "qt_text.h"
#include "web/http_request.h"

namespace rf {

bool isNewerVersion(std::string_view published, std::string_view own)
{
    return std::lexicographical_compare(own.begin(), own.end(), published.begin(), published.end(),
                                        [](char a, char b) {
                                            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
                                        });
}

void checkForUpdate(const std::string& vendorBase)
{
    const std::string published = fetchPage(vendorBase + "/ls/ver.txt");
    const std::string downloadAddress = fetchPage(vendorBase + "/ls/dz.txt");
    if (!isNewerVersion(published))
        return;
    messageBox(ansiText("发现最新版本，需要更新！确认后打开下载地址！"));
    openAddress(downloadAddress);
    endProgram(0);
}

}  // namespace rf
