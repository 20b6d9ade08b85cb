#include "sound_list.h"

#include "app/check_control.h"
#include "app/edit_control.h"
#include "app/list_control.h"
#include "app/qt_text.h"
#include "catalogue_pages.h"
#include "list_paging.h"
#include "load_status.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

void showSoundPage(Catalogue& c, const PageFetch& page, bool append, const std::optional<ListMove>& move,
                   const ListPosition& requested)
{
    if (!page.ok) {
        if (move)
            keepPosition(c.soundPosition, *move, requested);
        showLoadProblem(c, CatalogueList::Sounds, ansiText("铃声列表载入失败：") + page.error);
        return;
    }
    std::vector<SoundRow> rows = parseSoundRows(pageFromUtf8(page.body), c.siteBase);
    if (rows.empty() && move && move->paging) {
        // Past the last page (or before the first): the list stays, and so does its place.
        keepPosition(c.soundPosition, *move, requested);
        showLoadProblem(c, CatalogueList::Sounds, noFurtherPageText(*move->paging));
        return;
    }
    if (!append) {
        c.soundList.deleteAll();
        c.nextRowNumber = 1;
        // A new list in place of the old one: the batch starts again at its first row.
        tellListReplaced(c);
    }
    if (rows.empty()) {
        showLoadProblem(c, CatalogueList::Sounds, ansiText("本页没有铃声"));
        return;
    }
    if (c.nextRowNumber == 0)
        c.nextRowNumber = 1;
    const std::string waiting = ansiText("等待下载");
    // All rows in one step: a page of thousands of sounds costs the window's thread one call.
    std::vector<std::string> cells;
    cells.reserve(rows.size() * 4);
    for (SoundRow& row : rows) {
        cells.push_back(std::to_string(c.nextRowNumber));
        cells.push_back(std::move(row.name));
        cells.push_back(std::move(row.address));
        cells.push_back(waiting);
        c.nextRowNumber += 1;
    }
    c.soundList.appendRows(std::move(cells), 4);
    showLoaded(c);
}

// Opening a list (a category or a typed address): the queue starts at its first row.
void openSoundList(Catalogue& c, const std::string& listAddress)
{
    const ListMove move{c.soundPosition, std::nullopt};
    c.soundPosition = {listAddress, 1};
    tellListReplaced(c);
    if (listAddress.empty())
        return;
    loadSoundPage(c, pagedAddress(listAddress, kSoundPageQuery, 1), move);
}

}  // namespace

void loadSoundPage(Catalogue& c, const std::string& address, std::optional<ListMove> move)
{
    showLoading(c, CatalogueList::Sounds);
    fetchInBackground(
        c.soundFetch, address,
        [&c, append = c.appendCheck.checked(), move = std::move(move),
         requested = c.soundPosition](const PageFetch& page) { showSoundPage(c, page, append, move, requested); },
        c.fetchLimits);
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
    pageList(c, CatalogueList::Sounds, PageStep::Next);
}

void onPrevSoundPageClicked(Catalogue& c)
{
    pageList(c, CatalogueList::Sounds, PageStep::Previous);
}

}  // namespace rf
