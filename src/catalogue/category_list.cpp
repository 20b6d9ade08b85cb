/*
 * Loads category pages in two steps. The page is fetched in the background; then, on the window's
 * thread, its names fill column 0 at once while a worker thread parses the links and writes them
 * into column 1. A count of shown pages ties each worker to the page it was started for, so a late
 * worker never writes into a newer page. categoryPosition is set before each load and rolled back
 * through keepPosition when the load fails or a paging load finds nothing.
 */
#include "category_list.h"

#include "app/list_control.h"
#include "app/qt_text.h"
#include "app/ui_dispatch.h"
#include "app/worker_thread.h"
#include "catalogue_pages.h"
#include "channel_list.h"
#include "list_paging.h"
#include "load_status.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

void showCategoryPage(Catalogue& c, const PageFetch& page, const std::optional<ListMove>& move,
                      const ListPosition& requested)
{
    // A failed load leaves the rows untouched; the position is rolled back only when a move was
    // given.
    if (!page.ok) {
        if (move)
            keepPosition(c.categoryPosition, *move, requested);
        showLoadProblem(c, CatalogueList::Categories, ansiText("分类列表载入失败：") + page.error);
        return;
    }
    const PageUnits text = pageFromUtf8(page.body);
    const std::vector<std::string> names = parseCategoryNames(text);
    // Only paging keeps the old rows on an empty page; opening a channel whose page has no names
    // clears the list and says so.
    if (names.empty() && move && move->paging) {
        // Past the last page (or before the first): the list stays, and so does its place.
        keepPosition(c.categoryPosition, *move, requested);
        showLoadProblem(c, CatalogueList::Categories, noFurtherPageText(*move->paging));
        return;
    }
    c.categoryPageText = text;
    // The count is raised before the rows are replaced, so a worker from the previous page finds a
    // different count and writes nothing.
    const std::uint64_t shown = ++*c.categoryPagesShown;
    c.categoryList.deleteAll();
    for (const std::string& name : names) {
        const int index = c.categoryList.appendRow();
        c.categoryList.setCell(index, 0, name);
    }
    if (names.empty()) {
        showLoadProblem(c, CatalogueList::Categories, ansiText("本页没有分类"));
        return;
    }
    // The worker gets its own references to the page text and the counter, a copy of the base
    // address and the count it must match.
    startWorker([list = &c.categoryList, text, base = c.siteBase, counter = c.categoryPagesShown, shown] {
        fillCategoryLinks(*list, text, base, counter, shown);
    });
    showLoaded(c);
}

}  // namespace

void loadCategoryPage(Catalogue& c, const std::string& address, std::optional<ListMove> move)
{
    showLoading(c, CatalogueList::Categories);
    fetchInBackground(
        c.categoryFetch, address,
        [&c, move = std::move(move), requested = c.categoryPosition](const PageFetch& page) {
            showCategoryPage(c, page, move, requested);
        },
        c.fetchLimits);
}

void fillCategoryLinks(ListControl& categoryList, PageUnits pageText, const std::string& siteBase,
                       std::shared_ptr<const std::atomic<std::uint64_t>> pagesShown, std::uint64_t shownPage)
{
    const std::vector<std::string> links = parseCategoryLinks(pageText, siteBase);
    runOnUiThread([&] {
        // All links are written in a single call on the window's thread, after checking that the
        // list still shows this worker's page.
        if (pagesShown->load() != shownPage)
            return;  // a newer page has replaced the rows
        // Links are paired with names by order alone: link i goes to row i.
        for (size_t row = 0; row < links.size(); ++row)
            categoryList.setCell(static_cast<int>(row), 1, links[row]);
    });
}

void onChannelDoubleClicked(Catalogue& c)
{
    // An empty channel list is loaded again, unless a load of it is already under way.
    if (c.channelList.rowCount() == 0) {
        if (!c.channelFetch.pending())
            loadChannelList(c);
        return;
    }
    // The old position is kept so that a failed load can restore it; no paging step, so an empty
    // first page clears the list.
    const ListMove move{c.categoryPosition, std::nullopt};
    // Column 1 of the selected channel row holds its address, and the category list starts again
    // at page 1.
    c.categoryPosition = {c.channelList.cell(c.channelList.selection(), 1), 1};
    // Listeners are told even when the channel has no address and nothing is loaded.
    tellListReplaced(c);
    if (c.categoryPosition.listAddress.empty())
        return;
    // Example: channel address "X" loads "X&EchoChannel_page=1".
    loadCategoryPage(c, pagedAddress(c.categoryPosition.listAddress, kChannelPageAmp, 1), move);
}

void onNextCategoryPageClicked(Catalogue& c)
{
    pageList(c, CatalogueList::Categories, PageStep::Next);
}

void onPrevCategoryPageClicked(Catalogue& c)
{
    pageList(c, CatalogueList::Categories, PageStep::Previous);
}

}  // namespace rf
