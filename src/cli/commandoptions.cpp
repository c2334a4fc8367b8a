// SPDX-License-Identifier: MIT
#include "commandoptions.h"

#include "resultformat.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool parseArguments(QCommandLineParser& parser, const QStringList& arguments,
                    const QString& command) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text."));
    parser.addOption(help);
    if (!parser.parse(arguments)) return false;
    if (parser.isSet(help)) {
        // The parser names the program as it was started, path and all; the usage names it
        // as a user types it.
        QString text = parser.helpText();
        const QString started =
            QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0) + u' ';
        if (text.startsWith(started))
            text.replace(0, started.size(), QStringLiteral("Usage: namewick %1 ").arg(command));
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

registries::DataSources dataSources(const QCommandLineParser& parser) {
    registries::DataSources sources;
    sources.registriesFile = parser.value(QStringLiteral("registries"));
    sources.bootstrapFile = parser.value(QStringLiteral("bootstrap"));
    return sources;
}

std::optional<registries::RegistryData> loadRegistryData(const registries::DataSources& sources) {
    QString error;
    auto data = registries::RegistryData::load(sources, &error);
    if (!data)
        printError(error);
    else if (!data->warning().isEmpty())
        printWarning(data->warning());
    return data;
}

int usageError(const QString& command, const QString& message) {
    printError(message);
    std::fprintf(stderr, "Try 'namewick %s --help'.\n", qPrintable(command));
    return 2;
}

void printLine(std::FILE* stream, const QString& text) {
    QByteArray line = printableText(text).toUtf8();
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
}

void printError(const QString& text) {
    printLine(stderr, QStringLiteral("namewick: error: ") + text);
}

void printWarning(const QString& text) {
    printLine(stderr, QStringLiteral("namewick: warning: ") + text);
}
