#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/background_fetch.h"
#include "catalogue_pages.h"

namespace rf {

class CheckControl;
class EditControl;
class LabelControl;
class ListControl;

// Where a list stands: the address it pages through and the page it shows.
struct ListPosition {
    std::string listAddress;
    std::int32_t pageNumber = 1;
    bool operator==(const ListPosition&) const = default;
};

enum class PageStep { Previous, Next };

// A load that moves a list: where the list stood before (given back if the load fails) and,
// for the paging buttons, the step. A paging load that finds no rows keeps the list as it was.
struct ListMove {
    ListPosition before;
    std::optional<PageStep> paging;
};

// The catalogue's own state and what its handlers work on: the controls they fill or read,
// the sound site's base address (system text) and where each list stands. Lives on the
// window's thread; its pending loads deliver nothing once it is gone.
struct Catalogue {
    ListControl& channelList;
    ListControl& categoryList;
    ListControl& soundList;
    CheckControl& appendCheck;
    EditControl& customCategoryEdit;
    LabelControl& statusLabel;  // says that a list is loading, or why a load failed
    std::string siteBase;
    // Called when a list is opened (a channel, a category, a typed address) or a page
    // replaces the sound list: the batch queue starts again at the first row.
    std::function<void()> listReplaced{};

    // Each list pages its own list: the channel the category list shows, the category (or
    // typed address) the sound list shows.
    ListPosition categoryPosition{};
    ListPosition soundPosition{};
    // The last category page shown; a link worker keeps its own reference, so a newer page
    // never frees the text a worker is still reading.
    PageUnits categoryPageText = std::make_shared<const std::u16string>();
    // The number the next sound row shows; 0 until a load has numbered a row.
    std::int32_t nextRowNumber = 0;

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

// A load that moved `position` from `move.before` to `requested` did not change the list: the
// list still shows the page from before, so paging goes on from there, unless another load
// has moved it since.
void keepPosition(ListPosition& position, const ListMove& move, const ListPosition& requested);
// Tells the batch that its list was replaced, when anyone listens.
void tellListReplaced(const Catalogue& catalogue);

}  // namespace rf
