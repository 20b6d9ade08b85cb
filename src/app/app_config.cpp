#include "app_config.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "qt_text.h"

#ifndef RINGFETCH_SITE_BASE
#define RINGFETCH_SITE_BASE "http://127.0.0.1:18080"
#endif
#ifndef RINGFETCH_VENDOR_BASE
#define RINGFETCH_VENDOR_BASE "http://127.0.0.1:18080"
#endif

namespace rf {

std::string defaultSettingsPath()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!programDir.isEmpty() && ::access(programDir.toLocal8Bit().constData(), W_OK) == 0)
        return (programDir + QStringLiteral("/Data.ini")).toStdString();
    const QString configDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/ringfetch");
    std::error_code ignored;
    std::filesystem::create_directories(configDir.toStdString(), ignored);
    return (configDir + QStringLiteral("/Data.ini")).toStdString();
}

std::string defaultSaveDirectory()
{
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    if (!music.endsWith(QLatin1Char('/')))
        music += QLatin1Char('/');
    return fromQString(music + QStringLiteral("LS/"));
}

AppConfig defaultAppConfig()
{
    return AppConfig{RINGFETCH_SITE_BASE, RINGFETCH_VENDOR_BASE, defaultSettingsPath(), defaultSaveDirectory()};
}

AppConfig& appConfig()
{
    static AppConfig config = defaultAppConfig();
    return config;
}

}  // namespace rf
