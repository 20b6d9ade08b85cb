#include "list_paging.h"

#include "app/message_box.h"
#include "app/qt_text.h"
#include "catalogue_pages.h"
#include "category_list.h"
#include "sound_list.h"

namespace rf {
namespace {

// The category list keeps the separators of its first design: back always with "&", forwards
// with "?" unless the address already has a query ("tag_id="). The sound list always uses "?".
const char* pageParameter(CatalogueList list, PageStep step, const std::string& listAddress)
{
    if (list == CatalogueList::Sounds)
        return kSoundPageQuery;
    return step == PageStep::Previous ? kChannelPageAmp : nextCategoryPageParameter(listAddress);
}

}  // namespace

void pageList(Catalogue& c, CatalogueList list, PageStep step)
{
    ListPosition& position = list == CatalogueList::Sounds ? c.soundPosition : c.categoryPosition;
    if (step == PageStep::Previous && position.pageNumber <= 1) {
        messageBox(ansiText("没有上一页"));
        return;
    }
    const ListMove move{position, step};
    position.pageNumber += step == PageStep::Next ? 1 : -1;
    const std::string address =
        pagedAddress(position.listAddress, pageParameter(list, step, position.listAddress), position.pageNumber);
    if (list == CatalogueList::Sounds)
        loadSoundPage(c, address, move);
    else
        loadCategoryPage(c, address, move);
}

std::string noFurtherPageText(PageStep step)
{
    return ansiText(step == PageStep::Next ? "已是最后一页" : "没有上一页");
}

}  // namespace rf
