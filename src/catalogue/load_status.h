#pragma once
#include <string>

namespace rf {

struct Catalogue;

enum class CatalogueList { Channels, Categories, Sounds };

// What the status label says while the lists load. A load that is under way says so; a load
// that ends well gives the label back (to another load still under way, or to the caption it
// had before); a load that fails says why, and that stays until something else is shown.
void showLoading(Catalogue& catalogue, CatalogueList list);
void showLoaded(Catalogue& catalogue);
// While the channel list is empty, its own failure (which says how to load it again) is not
// covered by the failure of another list.
void showLoadProblem(Catalogue& catalogue, CatalogueList list, const std::string& ansiText);
// "频道列表载入失败：<reason>，双击频道列表重新载入"
std::string channelLoadFailure(const std::string& ansiReason);

}  // namespace rf
