#pragma once
#include <string>

namespace rf {

// The audio file's address in a sound page's markup (code page 936): the text between the
// first `autoplay="autoplay" src="` and the first `">` after it; empty when either is missing.
std::string cutAudioSource(const std::string& markup);

// The address the browser would fetch for the audio element in serialised markup: the value
// after the left marker up to the attribute's closing quote, with entities decoded ("&amp;"
// is how a serialiser writes "&"). Empty when the marker is missing. Still relative when the
// page gave a relative address; the caller resolves it against the page.
std::string audioAttributeValue(const std::string& markup);

// The batch file name of a row: its name column followed by ".mp3".
std::string batchFileNameFor(const std::string& rowName);

// The name the next resolution gives its file: a pending single-sound name (which is then
// used up) or else the batch name.
std::string chooseFileName(std::string* singleFileName, const std::string& batchFileName);

}  // namespace rf
