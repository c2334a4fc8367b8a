// SPDX-License-Identifier: MIT
// namewick: the subcommands, --help, --version and usage errors answered here, linked
// without widgets; the window and --batch are the window's program (windowmain.cpp),
// started in this process's place. A subcommand so never loads Widgets, Gui or a platform
// plugin: a one-shot command starts as fast as namewick-cli.

#include "commandline.h"
#include "subcommands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The window's program: installed in libexec beside the package's other parts, or in the
// build tree beside this one.
std::string windowProgram() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, std::size_t(length));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate :
         {folder + NAMEWICK_LIBEXEC_FROM_BIN "/namewick-window", folder + "namewick-window"})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = runSubcommand(argc, argv)) return *status;
    TUsageError usageError;
    bool automatic = false;
    const TCommand command = parseCommandLine(argc, argv, usageError, automatic);
    if (command != TCommand::Window && command != TCommand::Batch)
        return answerCommandLine(command, usageError);
    const std::string program = windowProgram();
    if (!program.empty()) ::execv(program.c_str(), argv); // argv[0] stays: the same name
    std::fprintf(stderr, "namewick: error: cannot start the window's program namewick-window%s%s\n",
                 program.empty() ? " (not installed beside namewick)" : ": ",
                 program.empty() ? "" : std::strerror(errno));
    return 1;
}
