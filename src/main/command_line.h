#pragma once
#include <optional>
#include <string>

#include <QStringList>

namespace rf {

struct AppConfig;

// What the command line asks for. Read before the toolkit starts, so that --help, --version
// and a mistake answer on a terminal without a display, and before any window.
struct CommandLine {
    bool run = true;  // false: print `output` or `error` and end with `exitCode`
    int exitCode = 0;
    std::string output;  // for standard output (UTF-8)
    std::string error;   // for standard error (UTF-8)
    std::optional<std::string> siteBase;
    std::optional<std::string> vendorBase;
    std::optional<std::string> configDir;  // created and found writable
};

// `arguments` as main received them, the program's name first. The toolkit's own options
// (-platform, -style, ...) are let through for it.
CommandLine parseCommandLine(const QStringList& arguments);

// A base address as the command line may give it: http or https, a host, no query or
// fragment. Returned without trailing "/"; nullopt when malformed.
std::optional<std::string> siteBaseFromArgument(const QString& text);

// Applies what was given; the maker's site follows the sound site unless given itself.
void applyCommandLine(const CommandLine& line, AppConfig& config);

}  // namespace rf
