#include "category_list.h"

#include <optional>

#include "app/app_state.h"
#include "app/list_control.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/ui_dispatch.h"
#include "app/worker_thread.h"
#include "catalogue.h"
#include "catalogue_pages.h"
#include "channel_list.h"
#include "load_status.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

void showCategoryPage(Catalogue& c, const PageFetch& page, const std::optional<ListPosition>& before,
                      const ListPosition& requested)
{
    if (!page.ok) {
        if (before)
            keepPositionAfterFailedLoad(c.state, *before, requested);
        showLoadProblem(c, CatalogueList::Categories, ansiText("分类列表载入失败：") + page.error);
        return;
    }
    auto text = std::make_shared<const std::string>(utf8ToAnsi(untilZero(page.body)));
    c.state.categoryPageText = text;
    const std::uint64_t shown = ++*c.categoryPagesShown;
    c.categoryList.deleteAll();
    const std::vector<std::string> names = parseCategoryNames(*text);
    for (const std::string& name : names) {
        const int index = c.categoryList.appendRow();
        c.categoryList.setCell(index, 0, name);
    }
    if (names.empty()) {
        showLoadProblem(c, CatalogueList::Categories, ansiText("本页没有分类"));
        return;
    }
    startWorker([list = &c.categoryList, text, base = c.siteBase, counter = c.categoryPagesShown, shown] {
        fillCategoryLinks(*list, text, base, counter, shown);
    });
    showLoaded(c);
}

// `before`: where the list stood before the handler moved it, restored if this load fails.
void requestCategoryPage(Catalogue& c, const std::string& address, std::optional<ListPosition> before)
{
    showLoading(c, CatalogueList::Categories);
    fetchInBackground(
        c.categoryFetch, address,
        [&c, before = std::move(before), requested = listPosition(c.state)](const PageFetch& page) {
            showCategoryPage(c, page, before, requested);
        },
        c.fetchLimits);
}

}  // namespace

void loadCategoryPage(Catalogue& c, const std::string& address)
{
    requestCategoryPage(c, address, std::nullopt);
}

void fillCategoryLinks(ListControl& categoryList, std::shared_ptr<const std::string> pageText,
                       const std::string& siteBase, std::shared_ptr<const std::atomic<std::uint64_t>> pagesShown,
                       std::uint64_t shownPage)
{
    const std::vector<std::string> links = parseCategoryLinks(*pageText, siteBase);
    runOnUiThread([&] {
        if (pagesShown->load() != shownPage)
            return;  // a newer page has replaced the rows
        for (size_t row = 0; row < links.size(); ++row)
            categoryList.setCell(static_cast<int>(row), 1, links[row]);
    });
}

void onChannelDoubleClicked(Catalogue& c)
{
    if (c.channelList.rowCount() == 0) {
        if (!c.channelFetch.pending())
            loadChannelList(c);
        return;
    }
    const ListPosition before = listPosition(c.state);
    c.state.currentRow = 0;
    c.state.pageNumber = 1;
    c.state.listAddress = c.channelList.cell(c.channelList.selection(), 1);
    if (c.state.listAddress.empty())
        return;
    requestCategoryPage(c, pagedAddress(c.state.listAddress, kChannelPageAmp, c.state.pageNumber), before);
}

void onNextCategoryPageClicked(Catalogue& c)
{
    const ListPosition before = listPosition(c.state);
    c.state.pageNumber += 1;
    const char* parameter = nextCategoryPageParameter(c.state.listAddress);
    requestCategoryPage(c, pagedAddress(c.state.listAddress, parameter, c.state.pageNumber), before);
}

void onPrevCategoryPageClicked(Catalogue& c)
{
    if (c.state.pageNumber <= 1) {
        messageBox(ansiText("没有上一页"));
        return;
    }
    const ListPosition before = listPosition(c.state);
    c.state.pageNumber -= 1;
    requestCategoryPage(c, pagedAddress(c.state.listAddress, kChannelPageAmp, c.state.pageNumber), before);
}

}  // namespace rf
