#pragma once
#include <string>

namespace rf {

// The address the browser would fetch for the audio element in serialised markup: the value
// after the left marker up to the attribute's closing quote, with entities decoded ("&amp;"
// is how a serialiser writes "&"). Empty when the marker is missing. Still relative when the
// page gave a relative address; the caller resolves it against the page.
std::string audioAttributeValue(const std::string& markup);

}  // namespace rf
