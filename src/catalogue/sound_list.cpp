#include "sound_list.h"

#include <optional>

#include "app/app_state.h"
#include "app/check_control.h"
#include "app/edit_control.h"
#include "app/list_control.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "catalogue.h"
#include "catalogue_pages.h"
#include "load_status.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

void showSoundPage(Catalogue& c, const PageFetch& page, bool append, const std::optional<ListPosition>& before,
                   const ListPosition& requested)
{
    if (!page.ok) {
        if (before)
            keepPositionAfterFailedLoad(c.state, *before, requested);
        showLoadProblem(c, CatalogueList::Sounds, ansiText("铃声列表载入失败：") + page.error);
        return;
    }
    c.state.soundPageText = utf8ToAnsi(untilZero(page.body));
    if (!append) {
        c.soundList.deleteAll();
        c.state.nextRowNumber = 1;
        // A new list in place of the old one: the batch starts again at its first row.
        c.state.currentRow = 0;
    }
    const std::vector<SoundRow> rows = parseSoundRows(c.state.soundPageText, c.siteBase);
    if (rows.empty()) {
        showLoadProblem(c, CatalogueList::Sounds, ansiText("本页没有铃声"));
        return;
    }
    if (c.state.nextRowNumber == 0)
        c.state.nextRowNumber = 1;
    const std::string waiting = ansiText("等待下载");
    for (const SoundRow& row : rows) {
        const int index = c.soundList.appendRow();
        c.soundList.setCell(index, 1, row.name);
        c.soundList.setCell(index, 2, row.address);
        c.soundList.setCell(index, 3, waiting);
        c.soundList.setCell(index, 0, std::to_string(c.state.nextRowNumber));
        c.state.nextRowNumber += 1;
    }
    showLoaded(c);
}

// `before`: where the list stood before the handler moved it, restored if this load fails.
void requestSoundPage(Catalogue& c, const std::string& address, std::optional<ListPosition> before)
{
    showLoading(c, CatalogueList::Sounds);
    fetchInBackground(
        c.soundFetch, address,
        [&c, append = c.appendCheck.checked(), before = std::move(before),
         requested = listPosition(c.state)](const PageFetch& page) { showSoundPage(c, page, append, before, requested); },
        c.fetchLimits);
}

// Opening a list (a category or a typed address): the queue starts at its first row.
void openSoundList(Catalogue& c, const std::string& listAddress)
{
    const ListPosition before = listPosition(c.state);
    c.state.currentRow = 0;
    c.state.pageNumber = 1;
    c.state.listAddress = listAddress;
    if (c.state.listAddress.empty())
        return;
    requestSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber), before);
}

}  // namespace

void loadSoundPage(Catalogue& c, const std::string& address)
{
    requestSoundPage(c, address, std::nullopt);
}

void onCategoryDoubleClicked(Catalogue& c)
{
    openSoundList(c, c.categoryList.cell(c.categoryList.selection(), 1));
}

void onFetchSoundsClicked(Catalogue& c)
{
    openSoundList(c, c.customCategoryEdit.text());
}

void onNextSoundPageClicked(Catalogue& c)
{
    const ListPosition before = listPosition(c.state);
    c.state.pageNumber += 1;
    requestSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber), before);
}

void onPrevSoundPageClicked(Catalogue& c)
{
    if (c.state.pageNumber <= 1) {
        messageBox(ansiText("没有上一页"));
        return;
    }
    const ListPosition before = listPosition(c.state);
    c.state.pageNumber -= 1;
    requestSoundPage(c, pagedAddress(c.state.listAddress, kSoundPageQuery, c.state.pageNumber), before);
}

}  // namespace rf
