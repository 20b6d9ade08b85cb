#pragma once

namespace rf {

struct Catalogue;

// Fetches siteBase + "/channel" off the window's thread and refills `channelList` with one
// row per channel link: column 0 the name, column 1 the full address. A failed load leaves
// the list as it was and says why, and how to load it again.
void loadChannelList(Catalogue& catalogue);

}  // namespace rf
