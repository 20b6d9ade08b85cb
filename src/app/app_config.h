#pragma once
#include <string>

namespace rf {

// Values fixed for the run. The bases come from the build; tests point them elsewhere.
struct AppConfig {
    std::string siteBase;        // scheme and host of the sound site, no trailing "/"
    std::string vendorBase;      // scheme and host of the maker's site
    std::string settingsPath;    // UTF-8 path of Data.ini
    std::string defaultSaveDir;  // system text, ends with "/"
};

// The run's configuration, filled with the defaults on first use.
AppConfig& appConfig();
AppConfig defaultAppConfig();

// Data.ini beside the program when that folder is writable, else in the user's
// configuration folder for ringfetch.
std::string defaultSettingsPath();
// The user's music folder followed by "LS/".
std::string defaultSaveDirectory();

}  // namespace rf
