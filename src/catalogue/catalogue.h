#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/background_fetch.h"

namespace rf {

struct AppState;
class CheckControl;
class EditControl;
class LabelControl;
class ListControl;

// Where the one current list stands (shared by the category and sound lists).
struct ListPosition {
    std::string listAddress;
    std::int32_t pageNumber = 0;
    bool operator==(const ListPosition&) const = default;
};

// What the catalogue handlers work on: the program's state, the controls they fill or read,
// and the sound site's base address (system text). Lives on the window's thread; its
// pending loads deliver nothing once it is gone.
struct Catalogue {
    AppState& state;
    ListControl& channelList;
    ListControl& categoryList;
    ListControl& soundList;
    CheckControl& appendCheck;
    EditControl& customCategoryEdit;
    LabelControl& statusLabel;  // says that a list is loading, or why a load failed
    std::string siteBase;

    FetchLimits fetchLimits{};
    // One per list: a newer load of a list supersedes an older one still under way.
    FetchSlot channelFetch{};
    FetchSlot categoryFetch{};
    FetchSlot soundFetch{};
    // Counts the category pages shown; a link worker writes only into the page it was started for.
    std::shared_ptr<std::atomic<std::uint64_t>> categoryPagesShown = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The status label's caption from before the loads under way began, and the last caption
    // a load put there (a caption that differs was written by someone else).
    std::string idleStatus{};
    std::string lastLoadStatus{};
};

// Where the current list stands now.
ListPosition listPosition(const AppState& state);
// A load that moved the current list from `before` to `requested` has failed: the list still
// shows the page from before, so paging goes on from there, unless another load has moved it since.
void keepPositionAfterFailedLoad(AppState& state, const ListPosition& before, const ListPosition& requested);

}  // namespace rf
