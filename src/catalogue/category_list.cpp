#include "category_list.h"

#include "app/app_state.h"
#include "app/list_control.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/worker_thread.h"
#include "catalogue.h"
#include "catalogue_pages.h"
#include "web/codepage.h"
#include "web/http_request.h"

namespace rf {

void loadCategoryPage(Catalogue& c, const std::string& address)
{
    c.state.categoryPageText = std::make_shared<const std::string>(utf8ToAnsi(fetchPage(address)));
    const std::shared_ptr<const std::string> page = c.state.categoryPageText;
    c.categoryList.deleteAll();
    if (page->empty())
        return;
    int added = 0;
    for (const std::string& name : parseCategoryNames(*page)) {
        const int index = c.categoryList.appendRow();
        c.categoryList.setCell(index, 0, name);
        ++added;
    }
    if (added > 0) {
        startWorker([list = &c.categoryList, page, base = c.siteBase] { fillCategoryLinks(*list, page, base); });
    }
}

void fillCategoryLinks(ListControl& categoryList, std::shared_ptr<const std::string> pageText,
                       const std::string& siteBase)
{
    int row = 0;
    for (const std::string& link : parseCategoryLinks(*pageText, siteBase))
        categoryList.setCell(row++, 1, link);
}

void onChannelDoubleClicked(Catalogue& c)
{
    c.state.currentRow = 0;
    c.state.pageNumber = 1;
    c.state.listAddress = c.channelList.cell(c.channelList.selection(), 1);
    if (c.state.listAddress.empty())
        return;
    loadCategoryPage(c, pagedAddress(c.state.listAddress, kChannelPageAmp, c.state.pageNumber));
}

void onNextCategoryPageClicked(Catalogue& c)
{
    c.state.pageNumber += 1;
    const char* parameter = nextCategoryPageParameter(c.state.listAddress);
    loadCategoryPage(c, pagedAddress(c.state.listAddress, parameter, c.state.pageNumber));
}

void onPrevCategoryPageClicked(Catalogue& c)
{
    if (c.state.pageNumber <= 1) {
        messageBox(ansiText("没有上一页"));
        return;
    }
    c.state.pageNumber -= 1;
    loadCategoryPage(c, pagedAddress(c.state.listAddress, kChannelPageAmp, c.state.pageNumber));
}

}  // namespace rf
