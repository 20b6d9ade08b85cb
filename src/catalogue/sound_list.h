#pragma once
#include <string>

namespace rf {

struct Catalogue;

// Fetches a page of sounds and lists them in `soundList`, each "等待下载", numbered from
// nextRowNumber: replacing the list, or below it when appendCheck is checked.
// Blocks the window's thread.
void loadSoundPage(Catalogue& catalogue, const std::string& address);

void onCategoryDoubleClicked(Catalogue& catalogue);
void onFetchSoundsClicked(Catalogue& catalogue);
void onNextSoundPageClicked(Catalogue& catalogue);
void onPrevSoundPageClicked(Catalogue& catalogue);

}  // namespace rf
