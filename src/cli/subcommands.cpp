// SPDX-License-Identifier: MIT
#include "subcommands.h"

#include "checkcommand.h"
#include "registrycommand.h"
#include "updateregistriescommand.h"

#include <QCoreApplication>

#include <cstring>

namespace {

constexpr Subcommand kSubcommands[] = {
    {"check", runCheckCommand, "check domain names with the automatic lookup"},
    {"registry", runRegistryCommand, "show how a domain would be asked, and why"},
    {"update-registries", runUpdateRegistriesCommand,
     "fetch the current RDAP bootstrap into the cache"},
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
        // No subcommand needs glib: Qt's own Unix event loop wakes less often for the same
        // work. Read when the first application object is made; a value the user set wins.
        if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("namewick"));
        // The parser takes the first argument as the program; the subcommand's name stands
        // in its place so that the rest are parsed as the subcommand's own.
        return command.run(QCoreApplication::arguments().mid(1));
    }
    return std::nullopt;
}
