/*
 * Turns the program's argument list into a CliParse: either options to run with, or a text to
 * print and an exit code. parseCliArguments registers the options with QCommandLineParser, checks
 * numeric values with wholeNumber, refuses clashing run modes, and turns every mistake into a
 * message through cliUsageError. checkOutDirectory and checkSiteAddress are separate checks for
 * callers to apply once settings are known. The first makes and write-tests the save folder. The
 * second holds an address to the site's scheme, host and port by comparing the origins built by
 * origin.
 */
#include "cli_options.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QUrl>

#include "app/app_config.h"
#include "main/command_line.h"

#ifndef RINGFETCH_VERSION
// Used only when the build defines no version; it becomes part of the --version line.
#define RINGFETCH_VERSION "1.0"
#endif
#ifndef RINGFETCH_SITE_BASE
// Used only when the build defines no base; the help text prints it as the --site default.
#define RINGFETCH_SITE_BASE "http://127.0.0.1:18080"
#endif

namespace rf {
namespace {

// The --connections error message spells out 16 itself, so that text must follow any change here.
constexpr int kMaxConnections = 16;

// Accepts a trimmed decimal integer only within least..most, both ends included; unparsable or
// out-of-range text gives nullopt. Example with 1..16: " 16 " gives 16, "17" gives nullopt, and
// "3.5" fails toInt and gives nullopt.
std::optional<int> wholeNumber(const QString& text, int least, int most)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

// Writable for this process in fact: root passes access() on a read-only mount.
bool canWriteIn(const std::filesystem::path& dir)
{
    // The process id in the name keeps two runs probing the same folder from sharing one probe
    // file.
    const std::filesystem::path probe = dir / (".ringfetch-cli-write-test-" + std::to_string(::getpid()));
    bool written = false;
    {
        std::ofstream out(probe, std::ios::binary);
        // True only when opening, writing one byte and flushing all succeed; the enclosing scope
        // closes the stream before the file is removed.
        written = out && (out << 'x') && out.flush();
    }
    std::error_code ignored;
    // A failed removal is ignored, since the answer rests on the write alone.
    std::filesystem::remove(probe, ignored);
    return written;
}

QString origin(const QUrl& url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80));
}

}  // namespace

// The program name appears twice, in the usage line and in the closing example.
std::string cliHelpText(const std::string& program)
{
    return "Usage: " + program +
           " [options] ADDRESS...\n"
           "Download the sounds of a ringtone site as MP3 files, without a window.\n"
           "\n"
           "Each ADDRESS is a page of the site:\n"
           "  a sound page           that one sound;\n"
           "  a category             its sounds, page after page (see --pages);\n"
           "  a channel              each of its categories with all their sounds;\n"
           "  -                      addresses read from standard input, one a line.\n"
           "An address may be absolute (on the --site address) or a path such as /channel/1.\n"
           "The sounds are downloaded one after another, one request per interval, with the\n"
           "window's rules: the same file names, a sound saved before is not fetched again, a\n"
           "different sound of a taken name is saved as \"name (2).mp3\", and a failure that may\n"
           "pass (a busy server, a lost connection) is tried again after a wait.\n"
           "\n"
           "Options:\n"
           "  -o, --out DIR          Save into DIR (made when missing and its parent exists).\n"
           "                         Default: the window's save folder (Data.ini).\n"
           "  --pages N|all          Category pages to take from each category. Default: all.\n"
           "  -i, --interval SECONDS Seconds between two requests, at least 1. Default: the\n"
           "                         window's interval (batch.ini), else 8.\n"
           "  -c, --connections N    Connections per file, 1 to 16. Default: 5.\n"
           "  --skip-recorded        Skip every sound the download record knows, even when its\n"
           "                         file was moved or deleted (for a nightly run).\n"
           "  --tags                 Tag each saved file (ID3v2.3): the sound's name as title,\n"
           "                         its category as album, genre Ringtone, its page address.\n"
           "  --m4r                  Make an iPhone ringtone (.m4r, AAC, at most 40 s) beside\n"
           "                         each saved file.\n"
           "  --list                 Print the sounds (name and page address) and download\n"
           "                         nothing.\n"
           "  --continue             Go on with this program's last run where it stopped.\n"
           "  --retry-failed         Try again the sounds that failed in this program's last\n"
           "                         run.\n"
           "  --json                 One JSON object per event on standard output, for scripts.\n"
           "  -q, --quiet            Print nothing but errors.\n"
           "  --site URL             The sound site's base address (http or https).\n"
           "                         Default: " RINGFETCH_SITE_BASE "\n"
           "  --vendor URL           The maker's site. Default: the --site address when given.\n"
           "  --config-dir DIR       Use the settings, download record and run of DIR (made when\n"
           "                         missing), as the window's --config-dir does.\n"
           "  -h, --help             Show this help and exit.\n"
           "  -v, --version          Show the version and exit.\n"
           "\n"
           "Output:\n"
           "  On a terminal, a live line for the sound in flight (its number of the total, name,\n"
           "  bytes, speed and a bar) and a summary at the end; otherwise one line per sound\n"
           "  when it ends. Failures and their reasons go to standard error. With --json each\n"
           "  line is an object with an \"event\": \"start\", \"sound\" (a sound ended: \"status\"\n"
           "  is \"saved\", \"duplicate\" or \"failed\", with \"file\", \"bytes\" or \"reason\"),\n"
           "  \"retry\", \"listed\", \"problem\" and \"end\".\n"
           "\n"
           "Files:\n"
           "  The download record (downloads.sqlite in the data folder) is shared with the\n"
           "  window, so either knows what the other saved. This program keeps its own run in\n"
           "  the folder cli/ of the data folder; two runs at once on one configuration are\n"
           "  refused.\n"
           "\n"
           "Interrupting:\n"
           "  Ctrl+C stops once the sound in flight is settled and keeps the run for\n"
           "  --continue; a second Ctrl+C ends at once, removing the partial file.\n"
           "\n"
           "Exit status:\n"
           "  0    every sound saved or already there\n"
           "  1    some sounds failed (each listed with its reason)\n"
           "  2    bad usage or input (nothing downloaded)\n"
           "  130  interrupted\n"
           "\n"
           "Example, a nightly run of what is new in a category:\n"
           "  " +
           program + " --skip-recorded -o ~/Music/LS https://ring.example.com/channel/1\n";
}

// Example: program "ringfetch-cli" and message "no address given" give "ringfetch-cli: no address
// given" followed by the line pointing to "ringfetch-cli --help"; run is false and the exit code
// is kExitUsage.
CliParse cliUsageError(const std::string& program, const std::string& message)
{
    CliParse parse;
    parse.run = false;
    parse.exitCode = kExitUsage;
    parse.error = program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
    return parse;
}

CliParse parseCliArguments(const QStringList& arguments)
{
    // An empty list falls back to a fixed name. Only the last path component is used in messages,
    // so "/usr/bin/ringfetch-cli" becomes "ringfetch-cli".
    const QString program = arguments.isEmpty() ? QStringLiteral("ringfetch-cli") : arguments.first();
    const std::string name = program.section(QLatin1Char('/'), -1).toStdString();

    QCommandLineParser parser;
    // A single dash is read as a run of short options, so "-qo DIR" means -q -o DIR, and long
    // options always need two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption out(QStringList{QStringLiteral("o"), QStringLiteral("out")}, QString(),
                                 QStringLiteral("DIR"));
    const QCommandLineOption pages(QStringLiteral("pages"), QString(), QStringLiteral("N"));
    const QCommandLineOption interval(QStringList{QStringLiteral("i"), QStringLiteral("interval")}, QString(),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption connections(QStringList{QStringLiteral("c"), QStringLiteral("connections")}, QString(),
                                         QStringLiteral("N"));
    const QCommandLineOption skip(QStringLiteral("skip-recorded"));
    const QCommandLineOption list(QStringLiteral("list"));
    const QCommandLineOption tags(QStringLiteral("tags"));
    const QCommandLineOption m4r(QStringLiteral("m4r"));
    const QCommandLineOption retry(QStringLiteral("retry-failed"));
    const QCommandLineOption cont(QStringLiteral("continue"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption site(QStringLiteral("site"), QString(), QStringLiteral("URL"));
    const QCommandLineOption vendor(QStringLiteral("vendor"), QString(), QStringLiteral("URL"));
    const QCommandLineOption configDir(QStringLiteral("config-dir"), QString(), QStringLiteral("DIR"));
    // Only options added here are known to parse; any other one makes parse fail as unknown.
    parser.addOptions({help, version, out, pages, interval, connections, skip, tags, m4r, list, retry, cont, json,
                       quiet, site, vendor, configDir});

    // Unknown options or an option missing its value end here, with Qt's error text as the
    // message.
    if (!parser.parse(arguments))
        return cliUsageError(name, parser.errorText().toStdString());

    CliParse parse;
    // Help is checked before version and before any value check, so "--help --pages x" still
    // prints the help.
    if (parser.isSet(help)) {
        parse.run = false;
        parse.output = cliHelpText(name);
        return parse;
    }
    if (parser.isSet(version)) {
        parse.run = false;
        parse.output = "ringfetch-cli " RINGFETCH_VERSION "\n";
        return parse;
    }
    CliOptions& o = parse.options;
    // Positional arguments are kept unchecked, "-" included; they are not compared with the site
    // here.
    for (const QString& address : parser.positionalArguments())
        o.addresses.push_back(address.toStdString());
    if (parser.isSet(out)) {
        o.outDir = parser.value(out).toStdString();
        // An empty value such as "--out=" is refused here, while whether the folder exists or is
        // writable is left to checkOutDirectory.
        if (o.outDir->empty())
            return cliUsageError(name, "--out: no folder given");
    }
    if (parser.isSet(pages)) {
        const QString text = parser.value(pages).trimmed();
        // "all" in any letter case becomes 0, which CliOptions reads as every page. Numbers must
        // run from 1 to 100000, so "0" itself is refused.
        if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            o.pages = 0;
        } else if (const auto n = wholeNumber(text, 1, 100000)) {
            o.pages = *n;
        } else {
            return cliUsageError(name,
                                 "--pages: not a page count of at least 1 or 'all': '" + text.toStdString() + "'");
        }
    }
    if (parser.isSet(interval)) {
        // From 1 second up to 86400, one day.
        const auto seconds = wholeNumber(parser.value(interval), 1, 86400);
        if (!seconds)
            return cliUsageError(name, "--interval: not a whole number of seconds from 1 to 86400: '" +
                                           parser.value(interval).toStdString() + "'");
        o.interval = *seconds;
    }
    if (parser.isSet(connections)) {
        const auto n = wholeNumber(parser.value(connections), 1, kMaxConnections);
        if (!n)
            return cliUsageError(name, "--connections: not a number from 1 to 16: '" +
                                           parser.value(connections).toStdString() + "'");
        o.connections = *n;
    }
    // The switches take no value: each is true exactly when given.
    o.skipRecorded = parser.isSet(skip);
    o.list = parser.isSet(list);
    o.tags = parser.isSet(tags);
    o.m4r = parser.isSet(m4r);
    o.retryFailed = parser.isSet(retry);
    o.continueRun = parser.isSet(cont);
    o.json = parser.isSet(json);
    o.quiet = parser.isSet(quiet);

    // The last run is a list of its own: new addresses would make it another run.
    if (o.retryFailed && o.continueRun)
        return cliUsageError(name, "--retry-failed and --continue cannot be used together");
    // These clashes are checked before the missing-address test, so "--continue URL" gets the
    // specific message rather than a generic one.
    if ((o.retryFailed || o.continueRun) && !o.addresses.empty())
        return cliUsageError(name, std::string(o.continueRun ? "--continue" : "--retry-failed") +
                                       " takes no address: it goes on with the last run's list");
    if ((o.retryFailed || o.continueRun) && o.list)
        return cliUsageError(name, "--list takes addresses, not the last run");
    // Only a fresh run must bring addresses, either on the command line or through "-".
    if (!o.retryFailed && !o.continueRun && o.addresses.empty())
        return cliUsageError(name, "no address given");

    // An option that was not given leaves its field unset and passes. One that was given must
    // convert through siteBaseFromArgument, and an empty result fails it. --site is checked before
    // --vendor, so a bad --site is the one reported.
    const auto base = [&](const QCommandLineOption& option, std::optional<std::string>* into) {
        if (!parser.isSet(option))
            return true;
        *into = siteBaseFromArgument(parser.value(option));
        return into->has_value();
    };
    if (!base(site, &o.siteBase))
        return cliUsageError(name,
                             "--site: not an http or https base address: '" + parser.value(site).toStdString() + "'");
    if (!base(vendor, &o.vendorBase))
        return cliUsageError(name, "--vendor: not an http or https base address: '" +
                                       parser.value(vendor).toStdString() + "'");
    // The folder is tried on a local AppConfig, and only the configDir it settles on is kept in
    // the options.
    if (parser.isSet(configDir)) {
        AppConfig probe;
        std::string reason;
        if (!useConfigDirectory(probe, parser.value(configDir).toStdString(), &reason))
            return cliUsageError(name, "--config-dir: " + reason);
        o.configDir = probe.configDir;
    }
    return parse;
}

std::optional<std::string> checkOutDirectory(const std::string& dir)
{
    std::error_code error;
    const std::filesystem::path path(dir);
    // An error from exists is not tested itself; the folder is then treated as missing.
    if (!std::filesystem::exists(path, error)) {
        // The path is normalized first. A trailing slash leaves an empty file name, so one more
        // parent_path step is taken. Example: "a/b/" gives "a/b" and then "a"; "a/b" gives "a".
        const std::filesystem::path parent = path.lexically_normal().has_filename()
                                                 ? path.lexically_normal().parent_path()
                                                 : path.lexically_normal().parent_path().parent_path();
        // Only the folder itself is made: a mistyped parent should not grow a tree.
        if (!parent.empty() && !std::filesystem::is_directory(parent, error))
            return "the folder " + dir + " is missing, and so is its parent " + parent.string();
        // create_directory returning false without an error means the folder appeared meanwhile,
        // which passes.
        if (!std::filesystem::create_directory(path, error) && error)
            return "cannot create the folder " + dir + ": " + error.message();
    }
    // Also catches an existing path that is a file and not a folder.
    if (!std::filesystem::is_directory(path, error))
        return dir + " is not a folder";
    if (!canWriteIn(path))
        return "cannot write in " + dir;
    return std::nullopt;
}

CheckedAddress checkSiteAddress(const std::string& given, const std::string& siteBase)
{
    const QString text = QString::fromStdString(given).trimmed();
    // A site path is joined to the base as text: "/channel/1" on base B gives B followed by
    // "/channel/1". "//host/x" is a scheme-relative address and takes the full check below.
    if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QStringLiteral("//")))
        return {siteBase + text.toStdString(), {}};
    // StrictMode makes malformed text invalid rather than repaired, so it fails the validity test.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {{}, "not an http or https address of the site: '" + given + "'"};
    if (origin(url) != origin(QUrl(QString::fromStdString(siteBase))))
        return {{}, "not an address of the site " + siteBase + ": '" + given + "'"};
    // The trimmed text is returned as given, not as QUrl would write it back.
    return {text.toStdString(), {}};
}

}  // namespace rf
