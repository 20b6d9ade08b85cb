#pragma once
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

namespace rf {

// What ringfetch-cli was asked to do. Texts are UTF-8.
struct CliOptions {
    std::vector<std::string> addresses;  // as given; "-" stands for standard input
    std::optional<std::string> outDir;
    int pages = 0;                // category pages to take; 0 for all of them
    std::optional<int> interval;  // seconds between requests; unset: the window's
    int connections = 5;          // per file
    bool skipRecorded = false;
    bool tags = false;  // tag each saved file with its name, category and page
    bool m4r = false;   // make an iPhone ringtone beside each saved file
    bool list = false;         // print the sounds, download nothing
    bool retryFailed = false;  // the failed rows of the last run
    bool continueRun = false;  // the rest of the last run
    bool json = false;
    bool quiet = false;
    std::optional<std::string> siteBase;
    std::optional<std::string> vendorBase;
    std::optional<std::string> configDir;  // created and found writable
};

struct CliParse {
    bool run = true;  // false: print `output` or `error` and end with `exitCode`
    int exitCode = 0;
    std::string output;  // for standard output
    std::string error;   // for standard error
    CliOptions options;
};

inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// `arguments` as main received them, the program's name first. Read before the toolkit
// starts, so that --help and every mistake answer without a display.
CliParse parseCliArguments(const QStringList& arguments);

// The full help, complete enough to serve as the manual.
std::string cliHelpText(const std::string& program);

// A usage mistake found after parsing: the message with the pointer to --help.
CliParse cliUsageError(const std::string& program, const std::string& message);

// The save folder as a writable folder: made when missing and its parent exists. The reason
// when it cannot be had.
std::optional<std::string> checkOutDirectory(const std::string& dir);

// An address of the site from one given on the command line or standard input: http(s) on
// the site's own scheme, host and port, or a path starting with "/" on the site. The reason
// when it is of another site or scheme.
struct CheckedAddress {
    std::string address;  // UTF-8, absolute
    std::string error;    // empty when it is the site's
};
CheckedAddress checkSiteAddress(const std::string& given, const std::string& siteBase);

}  // namespace rf
