#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalogue.h"

namespace rf {

class ListControl;

// Fetches a category page off the window's thread; when it arrives, keeps it in
// categoryPageText, lists its category names in `categoryList` and starts a link worker that
// fills in their addresses. A failed load leaves the list as it was and says why, and so does
// a paging `move` that finds no categories.
void loadCategoryPage(Catalogue& catalogue, const std::string& address, std::optional<ListMove> move = std::nullopt);
// The link worker: sets column 1 of row i to the address of the i-th link of `pageText`, in
// one step on the window's thread, and only while the list still shows page `shownPage`
// (counted by `pagesShown`). Rows that do not exist are skipped.
void fillCategoryLinks(ListControl& categoryList, PageUnits pageText, const std::string& siteBase,
                       std::shared_ptr<const std::atomic<std::uint64_t>> pagesShown, std::uint64_t shownPage);

// A double-click on the empty channel list loads it again.
void onChannelDoubleClicked(Catalogue& catalogue);
void onNextCategoryPageClicked(Catalogue& catalogue);
void onPrevCategoryPageClicked(Catalogue& catalogue);

}  // namespace rf
