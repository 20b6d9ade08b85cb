#pragma once
#include <optional>
#include <string>

#include "catalogue.h"

namespace rf {

// Fetches a page of sounds off the window's thread; when it arrives, lists them in
// `soundList`, each "等待下载", numbered from nextRowNumber: replacing the list, or below it
// when appendCheck was checked at the request. A failed load leaves the list as it was and
// says why, and so does a paging `move` that finds no sounds.
void loadSoundPage(Catalogue& catalogue, const std::string& address, std::optional<ListMove> move = std::nullopt);

void onCategoryDoubleClicked(Catalogue& catalogue);
void onFetchSoundsClicked(Catalogue& catalogue);
void onNextSoundPageClicked(Catalogue& catalogue);
void onPrevSoundPageClicked(Catalogue& catalogue);

}  // namespace rf
