#pragma once
#include <vector>

#include "demo_site.h"

namespace rf::demo {

// The fixed catalogue of the demo site: the same channels, categories and sounds on every run,
// including a few entries that are awkward for a page scraper.
std::vector<DemoChannel> buildDemoCatalogue();

// The channel of awkward sounds: an icon element and an entity in its link text, and one
// sound per SoundTrouble between good ones. Its sound ids start at kFirstTroubleSoundId.
constexpr int kFirstTroubleSoundId = 99001;
DemoChannel buildTroubleChannel();

// A channel with one category of `sounds` plain sounds, /channel/9800, for long batches. Its
// sound ids start at kFirstLongSoundId.
constexpr int kFirstLongSoundId = 200001;
DemoChannel buildLongChannel(int sounds);

}  // namespace rf::demo
