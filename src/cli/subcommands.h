// SPDX-License-Identifier: MIT
#pragma once

// The subcommands of the program in one table: the dispatcher runs from it, the usage
// texts list it, and a test holds the bash completion to it.

#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct Subcommand {
    const char* name;
    // Gets the program's arguments from the subcommand's name on; gives the exit status.
    int (*run)(const QStringList& arguments);
    const char* summary; // one line for the usage text
};

// In the order the usage lists them.
std::span<const Subcommand> subcommands();

// The names joined by " | ", as the usage line shows them.
std::string subcommandNames();

// One line per subcommand, "  name  summary", aligned, for the usage texts.
std::string subcommandSummaries();

// The subcommand a mistyped word most likely meant, or empty when none is close.
std::string nearestSubcommand(std::string_view word);
// "unknown subcommand 'chek'; did you mean 'check'?" (the question only with a near one).
std::string unknownSubcommandMessage(std::string_view word);

// Runs the subcommand that argv[1] names and gives its exit status; nothing when argv[1]
// names none, so the window or --batch starts. "help COMMAND" runs COMMAND --help; "help"
// alone is left to the program.
std::optional<int> runSubcommand(int argc, char** argv);
