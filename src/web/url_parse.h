#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace rf {

// The host of an address in lower case. `levels` switches to the label-count mode:
// whether it is given matters, not only its value.
std::string urlHost(std::string_view address, bool rootDomainOnly = false, bool keepPort = false,
                    std::optional<int> levels = std::nullopt);
int urlPort(std::string_view address);
// Everything from the first "/" after the host, query and fragment included; "/" when none.
std::string urlPath(std::string_view address);

}  // namespace rf
