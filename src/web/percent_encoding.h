#pragma once
#include <string>
#include <string_view>

namespace rf {

// `text` with every byte that `escape` picks written as "%" and two upper-case hex digits;
// all other bytes stand as given.
std::string percentEncode(std::string_view text, bool (*escape)(unsigned char byte));

}  // namespace rf
