#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "web/http_request.h"

namespace rf {

struct FetchSlotState;

// One per list (or per thing a fetch fills): a fetch started through the slot supersedes
// every earlier one still under way. Created and destroyed on the window's thread; once it
// is destroyed no result of its fetches is delivered.
class FetchSlot {
public:
    FetchSlot();
    ~FetchSlot();
    FetchSlot(const FetchSlot&) = delete;
    FetchSlot& operator=(const FetchSlot&) = delete;

    // Whether the newest fetch through the slot has yet to deliver its result.
    bool pending() const;
    // Drops the result of the fetch under way, if any.
    void cancel();

private:
    friend void fetchInBackground(FetchSlot&, std::string, std::function<void(const PageFetch&)>, FetchLimits);
    std::shared_ptr<FetchSlotState> m_state;
};

// Runs fetchPageWithin on a worker; `done` runs on the window's thread, and only if no newer
// fetch started through `slot` meanwhile and the slot still exists.
void fetchInBackground(FetchSlot& slot, std::string url, std::function<void(const PageFetch&)> done,
                       FetchLimits limits = {});

}  // namespace rf
