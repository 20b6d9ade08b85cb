#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "web/http_request.h"

namespace rf {

struct FetchSlotState;
class FetchSlot;

namespace detail {
// Fetches on a worker, then runs `prepare` (once) there on the page; the job it gives back runs
// on the window's thread, under the rules of fetchInBackground.
void fetchThenDeliver(FetchSlot& slot, std::string url, std::function<std::function<void()>(PageFetch&)> prepare,
                      FetchLimits limits);
}  // namespace detail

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
    friend void detail::fetchThenDeliver(FetchSlot&, std::string, std::function<std::function<void()>(PageFetch&)>,
                                         FetchLimits);
    std::shared_ptr<FetchSlotState> m_state;
};

// Runs fetchPageWithin on a worker; `done` runs on the window's thread, and only if no newer
// fetch started through `slot` meanwhile and the slot still exists.
void fetchInBackground(FetchSlot& slot, std::string url, std::function<void(const PageFetch&)> done,
                       FetchLimits limits = {});

// The same, with `read` run on the worker on the fetched page (a large page is read there, not
// on the window's thread); `done` gets the page and what `read` made of it. `read` may take
// what it needs out of the page.
template <typename Read, typename Done>
void fetchAndReadInBackground(FetchSlot& slot, std::string url, Read read, Done done, FetchLimits limits = {})
{
    detail::fetchThenDeliver(
        slot, std::move(url),
        [read = std::move(read), done = std::move(done)](PageFetch& page) mutable -> std::function<void()> {
            auto made = std::make_shared<decltype(read(page))>(read(page));
            auto fetched = std::make_shared<PageFetch>(std::move(page));
            return [done = std::move(done), fetched, made] { done(*fetched, *made); };
        },
        limits);
}

}  // namespace rf
