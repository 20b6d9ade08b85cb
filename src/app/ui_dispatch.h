#pragma once
#include <functional>

namespace rf {

// Carries work from any thread to the window's thread. On the window's thread `job` runs at
// once; from another thread it is queued there and the caller waits until it has run. Once
// the window is closing, queued work is dropped and every waiting caller returns false.
bool runOnUiThread(const std::function<void()>& job);

// Called on the window's thread before the first worker starts.
void initUiDispatch();
// Called on the window's thread when the message loop has ended; it cannot be undone.
void closeUiDispatch();
bool isUiThread();

}  // namespace rf
