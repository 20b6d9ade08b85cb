#pragma once
#include <string>

namespace rf::demo {

// A short mono MP3 of a sine tone (MPEG-2 layer III, 16 kHz, 32 kbit/s), the same bytes for the
// same arguments. Empty when the encoder fails.
std::string encodeToneMp3(double frequencyHz, double seconds);

// An ID3v2.4 tag holding a UTF-8 title, to put in front of MP3 frames.
std::string id3TitleTag(const std::string& utf8Title);

}  // namespace rf::demo
