// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "buildconfig.h"
#include "resultformat.h"
#include "subcommands.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The short usage, as a usage error shows it: the program's own options and its
// subcommands (from their table).
std::string shortUsage() {
    // Shown on stdout at the top of the help and on stderr after a usage error.
    return "Usage: namewick [--batch [--automatic] | --version | --help]\n"
           "       namewick " +
           subcommandNames() + " [options]\n";
}

// The usage after the short one and the subcommands' summaries.
const char* const kUsageRest =
    "\n"
    "Without options Namewick opens its window; SIGTERM or Ctrl+C closes it as its\n"
    "close button does (a run is cancelled, the lists and settings are stored).\n"
    "'namewick help COMMAND' or 'namewick COMMAND --help' shows the options of a\n"
    "subcommand.\n"
    "\n"
    "  --batch    check the names of list.txt in the working directory with the stored\n"
    "             settings, as pressing GO in the window does, without showing a window or\n"
    "             needing a display: writes log.txt and the result lists, prints each status\n"
    "             line to stderr (a failed lookup as \"candidate: reason\"; control\n"
    "             characters as \\xHH, reordering marks as \\uHHHH) and the summary line\n"
    "             to stdout, then stores the settings and the result lists (list.txt is\n"
    "             left as it is: nothing in the run changes it). One run at a time uses a\n"
    "             working directory. Ctrl+C or SIGTERM cancels the run as the Cancel\n"
    "             button does, and the results so far are stored; a second Ctrl+C ends the\n"
    "             program at once.\n"
    "  --automatic\n"
    "             with --batch: ask each TLD's own registry (the automatic lookup of the\n"
    "             Registries page) in this run, whatever the settings say; the stored\n"
    "             setting stays as it is (\"AutoLookup\"=\"1\" in the settings file turns\n"
    "             it on for every run).\n"
    "  --version  show the version.\n"
    "  --help, -h, help\n"
    "             show this text.\n"
    "\n"
    "Exit status of --batch:\n"
    "  0    the run completed and every lookup was answered (whatever the verdicts)\n"
    "  3    the run completed, but some lookups failed (their count is on stderr);\n"
    "       each counts as reserved, but for a candidate holding a control character,\n"
    "       which is filed nowhere\n"
    "  1    the settings could not be read, the settings or a result list could not be\n"
    "       stored (each failure is on stderr), the automatic lookup's registry data\n"
    "       could not be loaded, or another run uses the working directory\n"
    "  2    the command line was not understood\n"
    "  130  cancelled by SIGINT (Ctrl+C); 143 cancelled by SIGTERM\n";

// The options Qt takes out of the command line itself; they are no usage error.
// clang-format off
constexpr std::string_view kQtOptionsWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-name", "-title", "-visual",
    "-style", "-stylesheet", "-session", "-qmljsdebugger"};
// Kept apart from the options above because these take no value: the word after one of them is
// read as an argument of its own.
constexpr std::string_view kQtFlags[] = {
    "-reverse", "-nograb", "-dograb", "-sync", "-widgetcount", "-testability"};
// clang-format on

template <std::size_t N> bool listed(const std::string_view (&list)[N], std::string_view name) {
    // The array's length is deduced, so both tables can grow without a count to keep in step.
    for (std::string_view entry : list)
        if (entry == name) return true;
    return false;
}

} // namespace

// Reads from left to right, and the first argument that settles the matter ends the reading:
// "--batch --help" is Help, but "--bogus --help" is a usage error. error is filled only for
// UsageError. automatic is only ever set to true, so the caller must start it at false. argv is
// left unchanged, as main hands it on to the window's program.
TCommand parseCommandLine(int argc, char** argv, TUsageError& error, bool& automatic) {
    TCommand command = TCommand::Window;
    // The subcommands have run already; "help" alone is left.
    if (argc == 2 && std::strcmp(argv[1], "help") == 0) return TCommand::Help;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return TCommand::Help;
        if (arg == "--version") return TCommand::Version;
        if (arg == "--batch") {
            command = TCommand::Batch;
            continue;
        }
        // Only noted here; whether --batch is there too is checked after the loop, so the two may
        // come in either order.
        if (arg == "--automatic") {
            automatic = true;
            continue;
        }
        // Qt reads "--platform" as "-platform", and "-style=name" as "-style name".
        std::string_view name = arg.substr(0, arg.find('='));
        // One dash is dropped to match the tables, which hold the single-dash spelling:
        // "--platform=offscreen" is looked up as "-platform". A bare "--" is too short for this,
        // stays as it is and is refused as unknown.
        if (name.size() > 2 && name.substr(0, 2) == "--") name.remove_prefix(1);
        if (listed(kQtFlags, name)) continue;
        if (listed(kQtOptionsWithValue, name)) {
            // "-platform offscreen" skips the next word, while "-platform=offscreen" already holds
            // its value. The skipped word is not looked at, even if it is "--help". When the
            // option comes last, i passes argc and the loop just ends; a missing value is no error
            // here.
            if (arg.find('=') == std::string_view::npos) ++i; // the value follows
            continue;
        }
        // The first word in place of a subcommand is one mistyped; options take no words.
        if (i == 1 && !arg.empty() && arg.front() != '-')
            error.message = unknownSubcommandMessage(arg);
        else
            error.message = "unknown option " + std::string(arg);
        // Reading stops at the first argument not understood, so the message names that one alone.
        return TCommand::UsageError;
    }
    // Reached only when neither help nor version was asked for, so "--automatic --help" still
    // shows the help.
    if (automatic && command != TCommand::Batch) {
        error.message = "--automatic goes with --batch";
        return TCommand::UsageError;
    }
    return command;
}

// Help and version go to stdout with status 0, so they can be piped; a usage error goes to stderr,
// which keeps stdout empty for scripts.
int answerCommandLine(TCommand command, const TUsageError& error) {
    switch (command) {
    case TCommand::Help: {
        // The parts join into one text: the short usage, the subcommands' summaries from their
        // table, then the fixed rest, which begins with its own empty line.
        const std::string usage = shortUsage() + "\n" + subcommandSummaries() + kUsageRest;
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    case TCommand::Version:
        std::printf("%s\n", kProductTitle);
        return 0;
    case TCommand::UsageError:
        // The message holds the argument as typed: shown inert, as every outside text is.
        std::fprintf(
            stderr, "namewick: error: %s\n%sTry 'namewick --help' for more.\n",
            printableUtf8(QByteArrayView(error.message.data(), qsizetype(error.message.size())))
                .constData(),
            shortUsage().c_str());
        // The same status that the help text lists for a command line not understood.
        return 2;
    // These two have nothing to print: main starts the window's program for them instead of
    // calling this. They are listed so that the switch names each command.
    case TCommand::Window:
    case TCommand::Batch:
        break;
    }
    return 0;
}
