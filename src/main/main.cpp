/*
 * Parses the command line; when it asks not to run, prints its output and error text and exits
 * with its code, otherwise starts the application with a hook that applies the parsed line to the
 * config.
 */
#include <cstdio>

#include <QStringList>

#include "app/app_config.h"
#include "application.h"
#include "command_line.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const rf::CommandLine line = rf::parseCommandLine(arguments);
    if (!line.run) {
        std::fputs(line.output.c_str(), stdout);
        std::fputs(line.error.c_str(), stderr);
        return line.exitCode;
    }
    rf::RunOptions options;
    // The hook keeps its own copy of the parsed line.
    options.configure = [line](rf::AppConfig& config) { rf::applyCommandLine(line, config); };
    return rf::runApplication(argc, argv, options);
}
