#pragma once
#include <functional>
#include <string>

namespace rf {

// Asks the desktop to open an address (system text). Only http:// and https:// addresses
// are opened: the address comes from the maker's site, and anything else (a file, a
// program, another scheme) is refused. The result is not reported.
void openAddress(const std::string& ansiAddress);
bool isOpenableAddress(const std::string& ansiAddress);

// Receives the addresses instead of the desktop (tests); an empty handler restores it.
void setOpenAddressHandler(std::function<void(const std::string& ansiAddress)> handler);

}  // namespace rf
