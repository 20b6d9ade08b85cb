/*
 * Turns the program's arguments into a CommandLine value without starting the toolkit. Help and
 * version become text to print, and any mistake becomes a usage error with exit code 2. The site,
 * vendor and configuration directory are checked and kept. The toolkit's own options are declared
 * so that the parser accepts them, and everything from --webEngineArgs onward is cut off before
 * parsing. applyCommandLine later copies the accepted values into an AppConfig, and the vendor
 * base follows the site base unless it is given itself.
 */
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QUrl>

#include "app/app_config.h"

#ifndef RINGFETCH_VERSION
// The version that --version prints when the build defines none.
#define RINGFETCH_VERSION "1.0"
#endif

namespace rf {
namespace {

// Exit code given to every usage error built by usageError.
constexpr int kUsageError = 2;

// Options QApplication takes out of the arguments itself; they are not ours to refuse.
const QStringList& toolkitOptionsWithValue()
{
    // Declared as taking a value so that "-style fusion" consumes "fusion". Otherwise "fusion"
    // would be left as a positional argument and refused.
    static const QStringList names = {
        QStringLiteral("platform"),    QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),      QStringLiteral("qmljsdebugger"),      QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"), QStringLiteral("qwindowtitle"),       QStringLiteral("session"),
        QStringLiteral("display"),     QStringLiteral("geometry"),           QStringLiteral("style"),
        QStringLiteral("stylesheet")};
    return names;
}

// Toolkit switches without a value, declared only so that the parser does not report them as
// unknown.
const QStringList& toolkitFlags()
{
    static const QStringList names = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    return names;
}

std::string helpText(const QString& program)
{
    // RINGFETCH_SITE_BASE and RINGFETCH_VENDOR_BASE are string literals joined in at compile time;
    // `program` is the first argument with its path intact.
    return "Usage: " + program.toStdString() +
           " [options]\n"
           "Browse a ringtone site's catalogue and download its sounds as MP3 files.\n"
           "\n"
           "Options:\n"
           "  -h, --help            Show this help and exit.\n"
           "  -v, --version         Show the version and exit.\n"
           "  --site URL            The sound site's base address (http or https, e.g.\n"
           "                        https://ring.example.com). Default: " RINGFETCH_SITE_BASE "\n"
           "  --vendor URL          The maker's site (version check, statistics page, player).\n"
           "                        Default: the --site address when given, else " RINGFETCH_VENDOR_BASE "\n"
           "  --config-dir DIR      Keep Data.ini, the program's other settings, the batch's session\n"
           "                        and the download record in DIR\n"
           "                        (created when missing), for a portable copy or a second\n"
           "                        profile. Default: the user's config folder, or the\n"
           "                        program's folder when a Data.ini is already there.\n";
}

CommandLine usageError(const std::string& program, const std::string& message)
{
    CommandLine line;
    line.run = false;
    line.exitCode = kUsageError;
    // For program "ringfetch" and message "m", the result is "ringfetch: m", then a line
    // suggesting "ringfetch --help".
    line.error = program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
    return line;
}

}  // namespace

std::optional<std::string> siteBaseFromArgument(const QString& text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    // StrictMode makes QUrl mark doubtful input as invalid rather than correcting it.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (trimmed.isEmpty() || !url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment() || trimmed.contains(QLatin1Char(' ')))
        return std::nullopt;
    return trimmed.toStdString();
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    QStringList args = arguments;
    // What follows goes to the browser engine untouched.
    const qsizetype browserArgs = args.indexOf(QStringLiteral("--webEngineArgs"));
    if (browserArgs >= 0)
        args = args.mid(0, browserArgs);
    const QString program = args.isEmpty() ? QStringLiteral("ringfetch") : args.first();
    // Error messages use only the part after the last '/', so "/usr/bin/ringfetch" gives
    // "ringfetch"; the help text uses the full first argument.
    const std::string programName = program.section(QLatin1Char('/'), -1).toStdString();

    QCommandLineParser parser;
    // "-platform xcb" is the toolkit's long option, as QApplication reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption site(QStringLiteral("site"), QString(), QStringLiteral("URL"));
    const QCommandLineOption vendor(QStringLiteral("vendor"), QString(), QStringLiteral("URL"));
    const QCommandLineOption configDir(QStringLiteral("config-dir"), QString(), QStringLiteral("DIR"));
    parser.addOptions({help, version, site, vendor, configDir});
    // Added after our own options so that toolkit arguments parse instead of failing as unknown.
    for (const QString& name : toolkitOptionsWithValue())
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString& name : toolkitFlags())
        parser.addOption(QCommandLineOption(name));

    if (!parser.parse(args))
        return usageError(programName, parser.errorText().toStdString());
    // Any positional argument is refused, and only the first one is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return usageError(programName,
                          "unexpected argument '" + parser.positionalArguments().first().toStdString() + "'");

    CommandLine line;
    // Help is tested before version and before any address checks, so "--help --site bad" still
    // prints the help and runs nothing.
    if (parser.isSet(help)) {
        line.run = false;
        line.output = helpText(program);
        return line;
    }
    if (parser.isSet(version)) {
        line.run = false;
        line.output = "ringfetch " RINGFETCH_VERSION "\n";
        return line;
    }
    // Returns true when the option is absent. Otherwise it stores the checked address, or nullopt,
    // and returns whether that check passed.
    const auto address = [&](const QCommandLineOption& option, std::optional<std::string>* into) {
        if (!parser.isSet(option))
            return true;
        *into = siteBaseFromArgument(parser.value(option));
        return into->has_value();
    };
    if (!address(site, &line.siteBase))
        return usageError(programName,
                          "--site: not an http or https base address: '" + parser.value(site).toStdString() + "'");
    if (!address(vendor, &line.vendorBase))
        return usageError(programName,
                          "--vendor: not an http or https base address: '" + parser.value(vendor).toStdString() + "'");
    // Probed on a throwaway AppConfig so that a bad directory fails before anything is changed;
    // only the configDir that useConfigDirectory set is kept.
    if (parser.isSet(configDir)) {
        AppConfig probe;
        std::string reason;
        if (!useConfigDirectory(probe, parser.value(configDir).toStdString(), &reason))
            return usageError(programName, "--config-dir: " + reason);
        line.configDir = probe.configDir;
    }
    return line;
}

void applyCommandLine(const CommandLine& line, AppConfig& config)
{
    // A site base sets the vendor base too; an explicit --vendor, applied next, overrides it.
    if (line.siteBase) {
        config.siteBase = *line.siteBase;
        config.vendorBase = *line.siteBase;
    }
    if (line.vendorBase)
        config.vendorBase = *line.vendorBase;
    // The result is not checked here, and no reason is asked for; this directory already passed
    // the same call during parsing.
    if (line.configDir)
        useConfigDirectory(config, *line.configDir, nullptr);
}

}  // namespace rf
