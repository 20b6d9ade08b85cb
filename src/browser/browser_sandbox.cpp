/*
 * Turns Chromium's sandbox off through the environment when the effective user is root, and tells
 * the user on the stream when one is given.
 */
#include "browser_sandbox.h"

#include <cstdlib>

namespace rf {

bool switchOffSandboxForRoot(unsigned effectiveUid, std::FILE* notices)
{
    if (effectiveUid != 0)
        return false;
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    if (notices) {
        std::fputs("ringfetch: running as root: the browser's sandbox is off; the site's pages run without it.\n",
                   notices);
        std::fflush(notices);
    }
    return true;
}

}  // namespace rf
