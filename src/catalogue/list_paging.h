#pragma once
#include "catalogue.h"
#include "load_status.h"

namespace rf {

// The paging buttons of the category and sound lists: one page forwards or back in the list's
// own address. Back from page 1 says "没有上一页" and changes nothing.
void pageList(Catalogue& catalogue, CatalogueList list, PageStep step);

// What the status label says when a paging step found a page without rows.
std::string noFurtherPageText(PageStep step);

}  // namespace rf
