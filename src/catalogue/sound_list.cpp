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

// A sound page's rows, read on the fetch's worker; the page's text is let go there too.
std::vector<SoundRow> readSoundPage(PageFetch& page, const std::string& siteBase)
{
    std::vector<SoundRow> rows;
    if (page.ok)
        rows = parseSoundRows(pageFromUtf8(page.body), siteBase);
    std::string().swap(page.body);
    return rows;
}

void showSoundPage(Catalogue& c, const PageFetch& page, std::vector<SoundRow>& rows, bool append,
                   const std::optional<ListMove>& move, const ListPosition& requested)
{
    if (!page.ok) {
        if (move)
            keepPosition(c.soundPosition, *move, requested);
        showLoadProblem(c, CatalogueList::Sounds, ansiText("铃声列表载入失败：") + page.error);
        return;
    }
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
    fetchAndReadInBackground(
        c.soundFetch, address, [siteBase = c.siteBase](PageFetch& page) { return readSoundPage(page, siteBase); },
        [&c, append = c.appendCheck.checked(), move = std::move(move),
         requested = c.soundPosition](const PageFetch& page, std::vector<SoundRow>& rows) {
            showSoundPage(c, page, rows, append, move, requested);
        },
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
