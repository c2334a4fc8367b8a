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

std::string usage() {
    std::string text = "Usage: namewick-cli " + subcommandNames() +
                       " [options]   (each has --help)\n"
                       "       namewick-cli --version | --help\n"
                       "\n"
                       "The subcommands of namewick, without its window.\n"
                       "\n";
    std::size_t width = 0;
    for (const Subcommand& command : subcommands())
        width = std::max(width, std::strlen(command.name));
    for (const Subcommand& command : subcommands())
        text += "  " + std::string(command.name) +
                std::string(width + 2 - std::strlen(command.name), ' ') + command.summary + '\n';
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = runSubcommand(argc, argv)) return *status;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kProductTitle);
        return 0;
    }
    if (argc < 2)
        std::fputs("namewick-cli: give a subcommand\n", stderr);
    else
        std::fprintf(stderr, "namewick-cli: unknown subcommand %s\n", argv[1]);
    std::fprintf(stderr, "Usage: namewick-cli %s [options]\nTry 'namewick-cli --help' for more.\n",
                 subcommandNames().c_str());
    return 2;
}
