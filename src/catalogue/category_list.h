#pragma once
#include <memory>
#include <string>

namespace rf {

struct Catalogue;
class ListControl;

// Fetches a category page into categoryPageText, lists its category names in `categoryList`
// and starts a link worker that fills in their addresses. Blocks the window's thread.
void loadCategoryPage(Catalogue& catalogue, const std::string& address);
// The link worker: sets column 1 of row i to the address of the i-th link of `pageText`.
void fillCategoryLinks(ListControl& categoryList, std::shared_ptr<const std::string> pageText,
                       const std::string& siteBase);

void onChannelDoubleClicked(Catalogue& catalogue);
void onNextCategoryPageClicked(Catalogue& catalogue);
void onPrevCategoryPageClicked(Catalogue& catalogue);

}  // namespace rf
