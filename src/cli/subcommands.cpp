// SPDX-License-Identifier: MIT
#include "subcommands.h"

#include "changescommand.h"
#include "checkcommand.h"
#include "commandoptions.h"
#include "explaincommand.h"
#include "historycommand.h"
#include "registrycommand.h"
#include "servecommand.h"
#include "updateregistriescommand.h"
#include "watchcommand.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr Subcommand kSubcommands[] = {
    {"check", runCheckCommand, "check domain names with the automatic lookup"},
    {"explain", runExplain, "check one name now and show its route, queries, reply and why"},
    {"registry", runRegistryCommand, "show how a domain would be asked, and why"},
    {"update-registries", runUpdateRegistriesCommand,
     "fetch the current RDAP bootstrap into the cache"},
    {"history", runHistory, "every stored result of names, oldest first"},
    {"changes", runChanges, "names whose verdict changed, went on hold or expire soon"},
    {"watch", runWatch, "keep a watch list of names and check the due ones again"},
    {"mcp", runMcpCommand, "serve the Model Context Protocol on stdio, for an assistant"},
    {"serve", runServeCommand, "serve MCP and a JSON API over HTTP (--listen ADDR:PORT)"},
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

std::string subcommandSummaries() {
    std::size_t width = 0;
    for (const Subcommand& command : kSubcommands)
        width = std::max(width, std::strlen(command.name));
    std::string text;
    for (const Subcommand& command : kSubcommands)
        text += "  " + std::string(command.name) +
                std::string(width + 2 - std::strlen(command.name), ' ') + command.summary + '\n';
    return text;
}

std::string nearestSubcommand(std::string_view word) {
    QStringList names;
    for (const Subcommand& command : kSubcommands)
        names << QString::fromLatin1(command.name);
    return nearestWord(QString::fromUtf8(word.data(), qsizetype(word.size())), names).toStdString();
}

std::string unknownSubcommandMessage(std::string_view word) {
    std::string text = "unknown subcommand '" + std::string(word) + "'";
    if (const std::string nearest = nearestSubcommand(word); !nearest.empty())
        text += "; did you mean '" + nearest + "'?";
    return text;
}

std::optional<int> runSubcommand(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    // "help COMMAND" is "COMMAND --help"; "help" alone is the program's own help.
    std::vector<char*> args(argv, argv + argc);
    char helpOption[] = "--help";
    if (std::strcmp(argv[1], "help") == 0) {
        if (argc == 2) return std::nullopt;
        if (argc > 3) {
            std::fputs("namewick: error: help takes one subcommand\n"
                       "Try 'namewick --help'.\n",
                       stderr);
            return 2;
        }
        args = {argv[0], argv[2], helpOption};
    }
    for (const Subcommand& command : kSubcommands) {
        if (std::strcmp(args[1], command.name) != 0) continue;
        // A closed stdin would be the first descriptor the application opens, and be read
        // as the list: it reads as empty instead.
        if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF)
            static_cast<void>(::open("/dev/null", O_RDONLY)); // takes the lowest free: stdin
        // No subcommand needs glib: Qt's own Unix event loop wakes less often for the same
        // work. Read when the first application object is made; a value the user set wins.
        if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
        // A reader that stopped reading (| head) is a failed write the command handles,
        // not a signal that ends it whatever it was doing.
        std::signal(SIGPIPE, SIG_IGN);
        int count = int(args.size());
        args.push_back(nullptr);
        QCoreApplication app(count, args.data());
        QCoreApplication::setApplicationName(QStringLiteral("namewick"));
        // The parser takes the first argument as the program; the subcommand's name stands
        // in its place so that the rest are parsed as the subcommand's own.
        return command.run(QCoreApplication::arguments().mid(1));
    }
    if (args[1] != argv[1]) { // help with a word that names no subcommand
        std::fprintf(stderr, "namewick: error: %s\nTry 'namewick --help'.\n",
                     unknownSubcommandMessage(args[1]).c_str());
        return 2;
    }
    return std::nullopt;
}
