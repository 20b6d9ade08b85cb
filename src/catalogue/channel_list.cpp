#include "channel_list.h"

#include "app/list_control.h"
#include "app/worker_thread.h"
#include "catalogue_pages.h"
#include "web/codepage.h"
#include "web/http_request.h"

namespace rf {

void loadChannelList(ListControl& channelList, const std::string& siteBase)
{
    const std::string page = utf8ToAnsi(fetchPage(siteBase + kChannelPagePath));
    channelList.deleteAll();
    for (const ChannelRow& row : parseChannelRows(page, siteBase)) {
        const int index = channelList.appendRow();
        channelList.setCell(index, 1, row.address);
        channelList.setCell(index, 0, row.name);
    }
}

void startChannelListWorker(ListControl& channelList, const std::string& siteBase)
{
    startWorker([list = &channelList, base = siteBase] { loadChannelList(*list, base); });
}

}  // namespace rf
