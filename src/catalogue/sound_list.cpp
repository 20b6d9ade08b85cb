#include "sound_list.h"

#include "app/app_state.h"
#include "app/check_control.h"
#include "app/edit_control.h"
#include "app/list_control.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "catalogue.h"
#include "catalogue_pages.h"
#include "web/codepage.h"
#include "web/http_request.h"

namespace rf {

void loadSoundPage(Catalogue& c, const std::string& address)
{
    c.state.soundPageText = utf8ToAnsi(fetchPage(address));
    if (!c.appendCheck.checked()) {
        c.soundList.deleteAll();
        c.state.nextRowNumber = 1;
    }
    if (c.state.soundPageText.empty())
        return;
    if (c.state.nextRowNumber == 0)
        c.state.nextRowNumber = 1;
    const std::string waiting = ansiText("等待下载");
    for (const SoundRow& row : parseSoundRows(c.state.soundPageText, c.siteBase)) {
        const int index = c.soundList.appendRow();
        c.soundList.setCell(index, 1, row.name);
        c.soundList.setCell(index, 2, row.address);
        c.soundList.setCell(index, 3, waiting);
        c.soundList.setCell(index, 0, std::to_string(c.state.nextRowNumber));
        c.state.nextRowNumber += 1;
    }
}

void onCategoryDoubleClicked(Catalogue& c)
{
    c.state.currentRow = 0;
    c.state.pageNumber = 1;
    c.state.listAddress = c.categoryList.cell(c.categoryList.selection(), 1);
    if (c.state.listAddress.empty())
        return;
    loadSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber));
}

void onFetchSoundsClicked(Catalogue& c)
{
    c.state.currentRow = 0;
    c.state.pageNumber = 1;
    c.state.listAddress = c.customCategoryEdit.text();
    if (c.state.listAddress.empty())
        return;
    loadSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber));
}

void onNextSoundPageClicked(Catalogue& c)
{
    c.state.pageNumber += 1;
    loadSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber));
}

void onPrevSoundPageClicked(Catalogue& c)
{
    if (c.state.pageNumber <= 1) {
        messageBox(ansiText("没有上一页"));
        return;
    }
    c.state.pageNumber -= 1;
    loadSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber));
}

}  // namespace rf
