// SPDX-License-Identifier: MIT
#include "subcommands.h"

#include "changescommand.h"
#include "checkcommand.h"
#include "historycommand.h"
#include "registrycommand.h"
#include "updateregistriescommand.h"
#include "watchcommand.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr Subcommand kSubcommands[] = {
    {"check", runCheckCommand, "check domain names with the automatic lookup"},
    {"registry", runRegistryCommand, "show how a domain would be asked, and why"},
    {"update-registries", runUpdateRegistriesCommand,
     "fetch the current RDAP bootstrap into the cache"},
    {"history", runHistory, "every stored result of names, oldest first"},
    {"changes", runChanges, "names whose verdict changed, went on hold or expire soon"},
    {"watch", runWatch, "keep a watch list of names and check the due ones again"},
};

} // namespace

std::span<const Subcommand> subcommands() {
    return kSubcommands;
}

std::string subcommandNames() {
    std::string names;
    for (const Subcommand& command : kSubcommands)
        names += (names.empty() ? "" : " | ") + std::string(command.name);
    return names;
}

std::optional<int> runSubcommand(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    for (const Subcommand& command : kSubcommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        // A closed stdin would be the first descriptor the application opens, and be read
        // as the list: it reads as empty instead.
        if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF)
            static_cast<void>(::open("/dev/null", O_RDONLY)); // takes the lowest free: stdin
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("namewick"));
        // The parser takes the first argument as the program; the subcommand's name stands
        // in its place so that the rest are parsed as the subcommand's own.
        return command.run(QCoreApplication::arguments().mid(1));
    }
    return std::nullopt;
}
