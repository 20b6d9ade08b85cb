#pragma once
#include <string>

#include "download/download_failure.h"

namespace rf {

// A failed download's reason in a few words for the status line (system text): "HTTP 404",
// "连接中断", "超时", ... Decided by the failure's kind alone, never by the engine's English.
std::string failureReason(const DownloadFailure& failure);

}  // namespace rf
