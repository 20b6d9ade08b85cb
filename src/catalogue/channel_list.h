#pragma once
#include <string>

namespace rf {

class ListControl;

// Fetches siteBase + "/channel" and refills `channelList` with one row per channel link:
// column 0 the name, column 1 the full address. Runs on a worker thread.
void loadChannelList(ListControl& channelList, const std::string& siteBase);
// loadChannelList on a new thread that nobody waits for.
void startChannelListWorker(ListControl& channelList, const std::string& siteBase);

}  // namespace rf
