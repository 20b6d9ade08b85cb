/*
 * Opens web addresses through the desktop, or hands them to a test handler, after a scheme check.
 * openAddress runs isOpenableAddress first, so the handler too only receives http and https
 * addresses.
 */
#include "open_address.h"

#include <QDesktopServices>
#include <QUrl>

#include "qt_text.h"
#include "web/text.h"

namespace rf {
namespace {
std::function<void(const std::string&)>& handler()
{
    static std::function<void(const std::string&)> h;
    return h;
}
}  // namespace

void setOpenAddressHandler(std::function<void(const std::string& ansiAddress)> h)
{
    handler() = std::move(h);
}

bool isOpenableAddress(const std::string& ansiAddress)
{
    const std::string lower = toLowerAscii(ansiAddress);
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void openAddress(const std::string& ansiAddress)
{
    if (!isOpenableAddress(ansiAddress))
        return;
    if (handler()) {
        handler()(ansiAddress);
        return;
    }
    QDesktopServices::openUrl(QUrl(toQString(ansiAddress)));
}

}  // namespace rf
