// SPDX-License-Identifier: MIT
#pragma once

// The command line of namewick as its two programs read it: namewick itself (the
// subcommands, --help, --version and usage errors, without widgets) and the window's program
// it starts for the window and --batch.

#include <string>

enum class TCommand { Window, Batch, Help, Version, UsageError };

// Why the command line was not understood.
struct TUsageError {
    std::string message;
};

// Read before any application object exists, so that --help, --version and a usage error
// need no display. automatic: --automatic was given. The subcommands have run already.
TCommand parseCommandLine(int argc, char** argv, TUsageError& error, bool& automatic);

// What namewick prints for Help, Version and UsageError; the exit status.
int answerCommandLine(TCommand command, const TUsageError& error);
