#pragma once
#include <cstdint>
#include <string>

#include "browser/automation_object.h"
#include "browser/window_registry.h"

namespace rf {

// A widget that answers window requests, either for itself or for its focus proxy (the
// document widget a browser view creates for its page).
class WindowMessageTarget {
public:
    virtual ~WindowMessageTarget() = default;
    // `window` is the handle the request was sent to. Returns false when not handled.
    virtual bool handleWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                     int timeoutMs, intptr_t* result) = 0;
};

// The same number for the same name for the whole run, from 0xC000 up.
uint32_t registerWindowMessage(const std::string& name);

constexpr uint32_t kSmtoAbortIfHung = 0x0002;
// Delivers a request on the window's thread and gives its answer; false and *result 0 when
// no widget answered within timeoutMs.
bool sendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t flags,
                        int timeoutMs, intptr_t* result);

// Hands an object over through a request result: a one-time token for objectFromLresult.
intptr_t lresultFromObject(const AutomationObject& object);
// Takes the object a token stands for. False, *object untouched, for 0 or an unknown token.
bool objectFromLresult(intptr_t lresult, AutomationObject* object);

}  // namespace rf
