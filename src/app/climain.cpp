// SPDX-License-Identifier: MIT
// The command-line-only program: the subcommands of namewick without the window or
// --batch, linked without widgets, for machines with no display libraries.

#include "buildconfig.h"
#include "subcommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string shortUsage() {
    return "Usage: namewick-cli " + subcommandNames() +
           " [options]\n"
           "       namewick-cli --version | --help\n";
}

std::string usage() {
    return shortUsage() +
           "\n"
           "The subcommands of namewick, without its window. 'namewick-cli help COMMAND' or\n"
           "'namewick-cli COMMAND --help' shows the options of a subcommand.\n"
           "\n" +
           subcommandSummaries();
}

} // namespace

int main(int argc, char** argv) {
    // Subcommands go first and their status becomes the program's; an empty result means that
    // argv[1] is missing or names none of them, and only then are the program's own options looked
    // at.
    if (const auto status = runSubcommand(argc, argv)) return *status;
    // The options count only when they stand alone: "--version x" goes on to the errors below and
    // exits with 2.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "help") == 0)) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kProductTitle);
        return 0;
    }
    // This test comes first because argv[1] is null when no argument was given, and the branches
    // after it read the text it points to.
    if (argc < 2)
        std::fputs("namewick-cli: error: give a subcommand\n", stderr);
    else if (argv[1][0] == '-')
        std::fprintf(stderr, "namewick-cli: error: unknown option %s\n", argv[1]);
    else
        std::fprintf(stderr, "namewick-cli: error: %s\n",
                     unknownSubcommandMessage(argv[1]).c_str());
    std::fprintf(stderr, "%sTry 'namewick-cli --help' for more.\n", shortUsage().c_str());
    return 2;
}
