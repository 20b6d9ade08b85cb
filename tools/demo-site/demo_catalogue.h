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

// The channel of passing and lasting failures (503 and 429 once, a one-time signed address,
// a lasting 500, two different sounds of one name). Ids start at kFirstSurvivalSoundId.
constexpr int kFirstSurvivalSoundId = 98001;
DemoChannel buildSurvivalChannel();

// A channel with one category of `count` plain sounds, ids from kFirstLongSoundId.
constexpr int kFirstLongSoundId = 970001;
DemoChannel buildLongChannel(int count);

// The channel of edges: names the safe file name changes ("Love...", "24/7"), a sound page
// that is busy twice, a file that asks for a day's wait, a file that stays busy, plain sounds
// after them. Ids start at kFirstEdgeSoundId; its category is /channel/9600.
constexpr int kFirstEdgeSoundId = 96001;
DemoChannel buildEdgeChannel();

// A channel with one category of `count` sounds of 30 to 60 s (ringtone material), ids from
// kFirstRingtoneSoundId; the n-th (from 0) lasts ringtoneSoundSeconds(n).
constexpr int kFirstRingtoneSoundId = 950001;
double ringtoneSoundSeconds(int index);
DemoChannel buildRingtoneChannel(int count);

}  // namespace rf::demo
