#pragma once
#include <cstdio>

namespace rf {

// Chromium's sandbox refuses to run as root: for `effectiveUid` 0 it is switched off
// (QTWEBENGINE_DISABLE_SANDBOX, before the browser starts) and the user is told so on
// `notices`, as the pages then run without that protection. True when it was switched off.
bool switchOffSandboxForRoot(unsigned effectiveUid, std::FILE* notices);

}  // namespace rf
