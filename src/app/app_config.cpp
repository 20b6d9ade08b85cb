/*
 * Works out where the program keeps its settings, its data and its downloads. The settings go in
 * the program's own folder when a Data.ini already sits there, else in Qt's app config location,
 * or ~/.config/ringfetch when Qt gives none. The data folder follows the settings folder only in
 * that portable case. appConfig builds these defaults on its first call and hands back that same
 * object after that. useConfigDirectory points all three at one folder, but only once the folder
 * is created and a test write in it has succeeded.
 */
#include "app_config.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "qt_text.h"

#ifndef RINGFETCH_SITE_BASE
// Used only when the build does not define a base.
#define RINGFETCH_SITE_BASE "http://127.0.0.1:18080"
#endif
#ifndef RINGFETCH_VENDOR_BASE
#define RINGFETCH_VENDOR_BASE "http://127.0.0.1:18080"
#endif

namespace rf {
namespace {

constexpr const char* kSettingsFileName = "Data.ini";

// Writable for this process in fact: root passes access() on a read-only mount, and a
// sticky or ACL-guarded folder may refuse what its mode bits allow.
bool canWriteIn(const std::filesystem::path& dir, std::string* error)
{
    // The process id keeps two running copies from probing with the same file. The probe must
    // open, take one byte and flush, or the folder counts as not writable. A failed removal is
    // ignored.
    const std::filesystem::path probe = dir / (".ringfetch-write-test-" + std::to_string(::getpid()));
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out || !(out << 'x') || !out.flush()) {
            if (error)
                *error = "cannot write in " + dir.string();
            return false;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return true;
}

}  // namespace

std::string chooseConfigDirectory(const std::string& programDir, const std::string& userConfigDir)
{
    std::error_code ignored;
    // Uses the error_code form, so an unreadable path counts as no Data.ini rather than throwing.
    if (!programDir.empty() &&
        std::filesystem::is_regular_file(std::filesystem::path(programDir) / kSettingsFileName, ignored))
        return programDir;
    return userConfigDir;
}

std::string chooseDataDirectory(const std::string& configDir, const std::string& programDir,
                                const std::string& userDataDir)
{
    // The paths are compared element by element as std::filesystem::path values, not through the
    // file system.
    if (!programDir.empty() && std::filesystem::path(configDir) == std::filesystem::path(programDir))
        return configDir;
    return userDataDir;
}

std::string defaultConfigDirectory()
{
    QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (userDir.isEmpty())
        userDir = QDir::homePath() + QStringLiteral("/.config/ringfetch");
    return chooseConfigDirectory(QCoreApplication::applicationDirPath().toStdString(), userDir.toStdString());
}

std::string defaultSettingsPath()
{
    return (std::filesystem::path(defaultConfigDirectory()) / kSettingsFileName).string();
}

std::string defaultSaveDirectory()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    // Adds a slash if one is missing, so "/home/u/Music" becomes "/home/u/Music/LS/". fromQString
    // turns the result into system text.
    if (!music.endsWith(QLatin1Char('/')))
        music += QLatin1Char('/');
    return fromQString(music + QStringLiteral("LS/"));
}

bool useConfigDirectory(AppConfig& config, const std::string& dir, std::string* error)
{
    if (dir.empty()) {
        if (error)
            *error = "no folder given";
        return false;
    }
    const std::filesystem::path path(dir);
    std::error_code failed;
    // An existing folder is not an error for create_directories. The same error_code then serves
    // is_directory.
    std::filesystem::create_directories(path, failed);
    if (failed || !std::filesystem::is_directory(path, failed)) {
        if (error)
            *error = "cannot create the folder " + dir + (failed ? ": " + failed.message() : std::string());
        return false;
    }
    if (!canWriteIn(path, error))
        return false;
    // Nothing in config changes before every check has passed, and the data folder follows the
    // settings into dir.
    config.configDir = dir;
    config.settingsPath = (path / kSettingsFileName).string();
    config.dataDir = dir;
    return true;
}

AppConfig defaultAppConfig()
{
    const std::string configDir = defaultConfigDirectory();
    return AppConfig{
        RINGFETCH_SITE_BASE,
        RINGFETCH_VENDOR_BASE,
        configDir,
        (std::filesystem::path(configDir) / kSettingsFileName).string(),
        defaultSaveDirectory(),
        chooseDataDirectory(configDir, QCoreApplication::applicationDirPath().toStdString(), defaultDataDirectory())};
}

std::string defaultDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

AppConfig& appConfig()
{
    // A function-local static is built once, on the first call, and every caller shares it.
    static AppConfig config = defaultAppConfig();
    return config;
}

}  // namespace rf
