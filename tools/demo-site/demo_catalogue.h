#pragma once
#include <vector>

#include "demo_site.h"

namespace rf::demo {

// The fixed catalogue of the demo site: the same channels, categories and sounds on every run,
// including a few entries that are awkward for a page scraper.
std::vector<DemoChannel> buildDemoCatalogue();

}  // namespace rf::demo
