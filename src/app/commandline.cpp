// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "changescommand.h"
#include "checkcommand.h"
#include "historycommand.h"
#include "registrycommand.h"
#include "watchcommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

// Empty when argv[1] names no subcommand, and then no application object has been made, so the
// caller may still handle the arguments or create its own.
std::optional<int> runSubcommand(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    int (*command)(const QStringList&) = nullptr;
    if (std::strcmp(argv[1], "check") == 0)
        command = runCheckCommand;
    else if (std::strcmp(argv[1], "registry") == 0)
        command = runRegistryCommand;
    else if (std::strcmp(argv[1], "update-registries") == 0)
        command = runUpdateRegistriesCommand;
    else if (std::strcmp(argv[1], "history") == 0)
        command = runHistory;
    else if (std::strcmp(argv[1], "changes") == 0)
        command = runChanges;
    else if (std::strcmp(argv[1], "watch") == 0)
        command = runWatch;
    else
        return std::nullopt;
    // The command runs within the lifetime of this object: arguments() needs it, and it goes away
    // only once the command has returned its status.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("namewick"));
    // The parser takes the first argument as the program; "check" stands in its place so
    // that the rest are parsed as the subcommand's own.
    return command(QCoreApplication::arguments().mid(1));
}

// The caller adds its own options first, since parsing happens here and the help text lists what
// the parser holds by then. False leaves the reason in parser.errorText() for the caller to
// report; a request for help does not return.
bool parseArguments(QCommandLineParser& parser, const QStringList& arguments,
                    const QString& command) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text."));
    parser.addOption(help);
    if (!parser.parse(arguments)) return false;
    if (parser.isSet(help)) {
        // Qt's usage line has only the program before "[options]"; for the command "check" this
        // turns it into "check [options]".
        const QString text = parser.helpText().replace(QStringLiteral("[options]"),
                                                       command + QStringLiteral(" [options]"));
        std::fputs(qPrintable(text), stdout);
        std::exit(0);
    }
    return true;
}

QCommandLineOption caCertOption() {
    return {QStringLiteral("cacert"),
            QStringLiteral("Trust the CA certificates of FILE (PEM) as well, for HTTPS."),
            QStringLiteral("FILE")};
}

void addDataOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("registries"),
                      QStringLiteral("Take registry table entries from FILE, field by field over "
                                     "the bundled ones (default: "
                                     "~/.config/namewick/registries.json when present)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("bootstrap"),
                      QStringLiteral("Use the RDAP bootstrap FILE (IANA's format) in place of "
                                     "the cached or bundled one."),
                      QStringLiteral("FILE")});
}

// Reads the options that addDataOptions declares, so the names must match there and here, and the
// parser must have parsed already. An option that was not given leaves its field empty.
registries::DataSources dataSources(const QCommandLineParser& parser) {
    registries::DataSources sources;
    sources.registriesFile = parser.value(QStringLiteral("registries"));
    sources.bootstrapFile = parser.value(QStringLiteral("bootstrap"));
    return sources;
}

// The reason for a failure is printed here, so a caller that gets an empty result has only to
// choose its exit status.
std::optional<registries::RegistryData> loadRegistryData(const registries::DataSources& sources) {
    QString error;
    auto data = registries::RegistryData::load(sources, &error);
    if (!data) std::fprintf(stderr, "namewick: %s\n", qPrintable(error));
    return data;
}

// Hands back 2 so that a command can end with one return of this call.
int usageError(const QString& command, const QString& message) {
    std::fprintf(stderr, "namewick %s: %s\nTry 'namewick %s --help'.\n", qPrintable(command),
                 qPrintable(message), qPrintable(command));
    return 2;
}
