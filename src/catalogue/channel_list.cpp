/*
 * Fetches the channel page in the background and, in the callback, replaces the channel list with
 * its parsed rows or reports why there are none. The status label is marked as loading first, so
 * the callback's showLoaded or showLoadProblem can settle it.
 */
#include "channel_list.h"

#include "app/list_control.h"
#include "app/qt_text.h"
#include "catalogue.h"
#include "catalogue_pages.h"
#include "load_status.h"
#include "web/codepage.h"
#include "web/text.h"

namespace rf {
namespace {

void showChannelPage(Catalogue& c, const PageFetch& page)
{
    const std::vector<ChannelRow> rows =
        page.ok ? parseChannelRows(pageFromUtf8(page.body), c.siteBase) : std::vector<ChannelRow>{};
    if (rows.empty()) {
        const std::string reason = page.ok ? ansiText("页面中没有频道") : page.error;
        showLoadProblem(c, CatalogueList::Channels, channelLoadFailure(reason));
        return;
    }
    // The old rows are cleared only after a non-empty parse, so a failed or empty page keeps the
    // previous list.
    c.channelList.deleteAll();
    for (const ChannelRow& row : rows) {
        const int index = c.channelList.appendRow();
        c.channelList.setCell(index, 1, row.address);
        c.channelList.setCell(index, 0, row.name);
    }
    showLoaded(c);
}

}  // namespace

void loadChannelList(Catalogue& c)
{
    showLoading(c, CatalogueList::Channels);
    fetchInBackground(
        c.channelFetch, c.siteBase + kChannelPagePath, [&c](const PageFetch& page) { showChannelPage(c, page); },
        c.fetchLimits);
}

}  // namespace rf
