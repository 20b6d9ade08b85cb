#pragma once
#include <string>

namespace rf {

// Values fixed for the run. The bases come from the build or the command line; tests point
// them elsewhere.
struct AppConfig {
    std::string siteBase;        // scheme and host of the sound site, no trailing "/"
    std::string vendorBase;      // scheme and host of the maker's site
    std::string configDir;       // UTF-8 folder of Data.ini and the program's other settings
    std::string settingsPath;    // UTF-8 path of Data.ini
    std::string defaultSaveDir;  // system text, ends with "/"
    std::string dataDir;         // UTF-8 folder of the batch's session and the download record
};

// The run's configuration, filled with the defaults on first use.
AppConfig& appConfig();
AppConfig defaultAppConfig();

// The folder of the settings: the program's own folder when a Data.ini is already there (a
// portable copy), else the user's config folder for ringfetch. Neither is created here.
std::string defaultConfigDirectory();
// The choice itself, over given folders (UTF-8).
std::string chooseConfigDirectory(const std::string& programDir, const std::string& userConfigDir);
// The folder of the batch's session and the download record: beside Data.ini in a portable
// copy (the settings are in the program's own folder), so that two copies share neither; else
// the user's data folder. UTF-8 folders.
std::string chooseDataDirectory(const std::string& configDir, const std::string& programDir,
                                const std::string& userDataDir);
// Data.ini in defaultConfigDirectory().
std::string defaultSettingsPath();
// The user's music folder followed by "LS/".
std::string defaultSaveDirectory();
// The user's data folder for ringfetch (not created here).
std::string defaultDataDirectory();

// Points the settings, the batch's session and the download record at `dir` (UTF-8), so that
// a portable copy or a second profile shares none of them; creates it when missing. False, with the reason in
// `error` (may be null), when it cannot be created or written to; `config` is then unchanged.
bool useConfigDirectory(AppConfig& config, const std::string& dir, std::string* error);

}  // namespace rf
